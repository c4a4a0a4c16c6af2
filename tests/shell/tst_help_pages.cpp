// The help sources: the front page of each language lists every view by
// its menu label and links to it, and no link of any page leads nowhere.

// Qt
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// Local
#include "message_catalogue.h"

namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QString kHelp = QStringLiteral(TWEYN_SOURCE_DIR "/resources/help/");

} // namespace

class tst_help_pages : public QObject
{
    Q_OBJECT

private slots:
    void pages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Japanese") << "jp";
    }

    void pages()
    {
        QFETCH(QString, language);
        const QString dir = kHelp + language + '/';
        const MessageCatalogue catalogue =
            MessageCatalogue::parse(readText(QStringLiteral(TWEYN_SOURCE_DIR "/resources/Files/msg_scope.xml")).toUtf8());
        const QString front = readText(dir + "index.html");
        QVERIFY(!front.isEmpty());

        // Every view of the View menu, by the menu's own text.
        for (const char* id : {"First", "Second", "Wiper", "InScope", "OutScope", "Vertical", "Horizontal",
                               "Difference", "Flicker"}) {
            const QString label = catalogue.label("MenuView", id, language == "jp");
            const QRegularExpression link("<a href=\"(views\\.html#[a-z-]+)\">" + QRegularExpression::escape(label) + "</a>");
            QVERIFY2(link.match(front).hasMatch(), qPrintable(language + ": no link to " + label));
        }

        // Every link of every page reaches a page of the same language and,
        // with a fragment, an element of that page with that id.
        const QRegularExpression href("href=\"([^\"#:]*)(?:#([^\"]*))?\"");
        for (const QString& name : QDir(dir).entryList({"*.html"})) {
            const QString page = readText(dir + name);
            for (auto it = href.globalMatch(page); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const QString target = m.captured(1).isEmpty() ? name : m.captured(1);
                const QString where = language + '/' + name + " -> " + m.captured(0);
                QVERIFY2(QFile::exists(dir + target), qPrintable(where));
                if (!m.captured(2).isEmpty())
                    QVERIFY2(readText(dir + target).contains("id=\"" + m.captured(2) + '"'), qPrintable(where));
            }
        }
    }
};

QTEST_MAIN(tst_help_pages)
#include "tst_help_pages.moc"
