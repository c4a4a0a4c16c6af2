// Qt
#include <QApplication>
#include <QIcon>
#include <QMessageBox>

// Local
#include "mokq_labels_p.h"
#include "mokqtlib.h"

namespace {

// Builds an about box as one rich-text string and shows it modally. The entry function turns
// version fields into table rows, leaving out optional ones that are empty, and takes its captions
// from the label table in the chosen language. Row captions are escaped here, but values go in as
// HTML, so callers must escape plain text first.
QString row(const QString& name, const QString& value_html)
{
    return QStringLiteral("<tr><td style=\"padding-right:12px\">%1</td><td>%2</td></tr>")
        .arg(name.toHtmlEscaped(), value_html);
}

// Only web and mail addresses become links; anything else is shown as text.
QString linkOrText(const QString& target)
{
    // The tests below read the raw target; only the output uses the escaped form, which serves as
    // both address and visible text.
    const QString escaped = target.toHtmlEscaped();
    if (target.startsWith(QLatin1String("http://")) || target.startsWith(QLatin1String("https://")))
        return QStringLiteral("<a href=\"%1\">%1</a>").arg(escaped);
    // Checked after the web prefixes, so an http address containing @ stays a web link.
    if (target.contains(QLatin1Char('@')) && !target.contains(QLatin1Char(' ')))
        return QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(escaped);
    return escaped;
}

} // namespace

void showMokAbout_MC(const mokq_Version* version, const mokq_Properties* properties)
{
    // Without properties the language falls back to 31.
    const int language = properties ? properties->language.getInteger() : int(31);
    auto text = [language](const char* id) {
        return mokq_labels::text(QStringLiteral("About"), QLatin1String(id), language);
    };

    // Stands in for a null version; it must live as long as the reference v bound to it.
    const mokq_Version empty;
    const mokq_Version& v = version ? *version : empty;
    const QString application = v.GetApplication();

    QString html = QStringLiteral("<h2>%1</h2>").arg(application.toHtmlEscaped());
    const QString description = v.GetDescription(language);
    if (!description.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(description.toHtmlEscaped());
    html += QStringLiteral("<table>");
    html += row(text("Version"), v.versionText().toHtmlEscaped());
    // A year of 0 means no date row; month and day are zero-padded, so 2024, 3, 7 gives
    // 2024-03-07.
    if (v.year > 0)
        html += row(text("Released"),
                    QStringLiteral("%1-%2-%3").arg(v.year).arg(v.month, 2, 10, QLatin1Char('0'))
                        .arg(v.day, 2, 10, QLatin1Char('0')));
    if (!v.company.isEmpty())
        html += row(text("Company"), v.company.toHtmlEscaped());
    if (!v.contact.isEmpty())
        html += row(text("Contact"), linkOrText(v.contact));
    if (!v.website.isEmpty())
        html += row(text("Website"), linkOrText(v.website));
    if (!v.devblog.isEmpty())
        html += row(text("Blog"), linkOrText(v.devblog));
    html += QStringLiteral("</table>");

    // With no active window the parent is null and the box stands alone.
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("mokq_about"));
    box.setWindowTitle(text("Title").arg(application));
    box.setTextFormat(Qt::RichText);
    // Lets the links made by linkOrText be clicked and the text be selected.
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.setText(html);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    // Blocks in a nested event loop until closed, so the box can live on the stack.
    box.exec();
}
