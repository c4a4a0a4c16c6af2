// Qt
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>

// Local
#include "mokq_labels_p.h"
#include "mokqtlib.h"

namespace {

// Page view that takes "qthelp://" pages, images and style sheets from the
// help engine; other schemes go to QTextBrowser's own loading.
class help_browser : public QTextBrowser
{
public:
    explicit help_browser(QWidget* parent) : QTextBrowser(parent) {}

    QHelpEngine* engine = nullptr;

    QVariant loadResource(int type, const QUrl& url) override
    {
        if (engine && url.scheme() == QLatin1String("qthelp")) {
            const QByteArray data = engine->fileData(url);
            if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
                return QString::fromUtf8(data);
            return data;
        }
        return QTextBrowser::loadResource(type, url);
    }
};

} // namespace

struct mokq_HelpViewer::Private {
    QHelpEngine* engine = nullptr;
    help_browser* browser = nullptr;
    bool loaded = false;
};

mokq_HelpViewer::mokq_HelpViewer(const QString& path, const QString& title, QWidget* parent)
    : QWidget(parent), d(new Private), collection_path(path)
{
    setObjectName(QStringLiteral("help_viewer"));
    if (parent)
        setWindowFlags(windowFlags() | Qt::Window);
    setWindowTitle(title);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    d->browser = new help_browser(splitter);
    d->browser->setObjectName(QStringLiteral("help_browser"));
    // The pages link to each other by qthelp:// addresses, which only this
    // viewer can show: every link opens here except web addresses, which go
    // to the desktop's browser.
    d->browser->setOpenLinks(false);
    connect(d->browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(url);
        else
            d->browser->setSource(url);
    });

    auto showProblem = [this](const char* what, const QString& detail) {
        // The viewer has no language of its own: both texts are shown.
        QString html;
        for (int language : {31, 59}) {
            auto text = [language](const char* id) {
                return mokq_labels::text(QStringLiteral("Help"), QLatin1String(id), language);
            };
            html += QStringLiteral("<h2>%1</h2><p>%2</p><p><tt>%3</tt></p>")
                        .arg(text(what).toHtmlEscaped(), text("LookedFor").toHtmlEscaped(),
                             QDir::toNativeSeparators(collection_path).toHtmlEscaped());
        }
        if (!detail.isEmpty())
            html += QStringLiteral("<p>%1</p>").arg(detail.toHtmlEscaped());
        d->browser->setHtml(html);
    };

    if (!QFileInfo(path).isFile()) {
        showProblem("NotFound", QString());
        splitter->addWidget(d->browser);
        return;
    }

    // Opened read-only: the collection usually lies next to the executable,
    // possibly in a directory the user cannot write, and a missing or
    // foreign file must never be created or altered. "_q_readonly" is the
    // engine's read-only switch in Qt 5.13 to 5.15.
    d->engine = new QHelpEngine(path, this);
    d->engine->setProperty("_q_readonly", true);
    d->browser->engine = d->engine;

    QHelpContentWidget* contents = d->engine->contentWidget();
    contents->setObjectName(QStringLiteral("help_contents"));
    contents->setParent(splitter);
    splitter->insertWidget(0, contents);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({260, 740});

    // A page opens as soon as its entry becomes current: by a single click
    // or by the arrow keys, as well as by Return or a double click.
    auto openEntry = [this, contents](const QModelIndex& at) {
        auto* model = qobject_cast<QHelpContentModel*>(contents->model());
        QHelpContentItem* item = model && at.isValid() ? model->contentItemAt(at) : nullptr;
        if (item && item->url().isValid() && item->url() != d->browser->source())
            d->browser->setSource(item->url());
    };
    connect(contents, &QHelpContentWidget::linkActivated, d->browser,
            [this](const QUrl& url) { d->browser->setSource(url); });
    connect(contents->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [openEntry](const QModelIndex& current, const QModelIndex&) { openEntry(current); });
    connect(d->browser, &QTextBrowser::sourceChanged, contents, [contents](const QUrl& url) {
        const QModelIndex at = contents->indexOf(url);
        if (at.isValid())
            contents->setCurrentIndex(at);
    });
    // The contents are built in the engine's worker thread; the first page
    // opens when they are ready.
    QHelpContentModel* model = d->engine->contentModel();
    connect(model, &QHelpContentModel::contentsCreated, this, [this, model, contents] {
        contents->expandToDepth(0);
        if (!d->browser->source().isEmpty())
            return;
        if (QHelpContentItem* first = model->contentItemAt(model->index(0, 0)))
            d->browser->setSource(first->url());
    });

    d->loaded = d->engine->setupData() && !d->engine->registeredDocumentations().isEmpty();
    if (!d->loaded)
        showProblem("Unreadable", d->engine->error());
}

// The engine goes first: whether or not it deletes its contents widget
// itself, that widget then leaves the splitter before the children go.
mokq_HelpViewer::~mokq_HelpViewer()
{
    if (d->engine) {
        d->browser->engine = nullptr;
        delete d->engine;
    }
    delete d;
}

bool mokq_HelpViewer::collectionLoaded() const
{
    return d->loaded;
}
