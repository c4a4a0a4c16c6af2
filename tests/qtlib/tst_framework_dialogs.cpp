// std
#include <functional>

// Qt
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// Local
#include "mokqtlib.h"
#include "tweyn_test_support.h"

namespace {

// Runs `fn` on the next modal widget other than `outer` as soon as it is
// shown; a widget that `fn` leaves open is closed so that no test can hang.
void onNextModal(std::function<void(QWidget*)> fn, QWidget* outer = nullptr)
{
    // The timer must outlive this call: callers arm it first and then open a dialog that blocks,
    // so the timeout can only fire from that dialog's own event loop. It has no parent and frees
    // itself after the first match. Call this immediately before the code that opens the dialog,
    // because the first matching modal widget gets `fn`.
    auto* poll = new QTimer;
    poll->setInterval(20);
    // Everything is captured by value, since the parameters are gone by the time the timeout
    // fires.
    QObject::connect(poll, &QTimer::timeout, [poll, fn, outer] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == outer || !w->isVisible())
            return;
        // Stopping comes before `fn` because `fn` may enter a nested event loop, as chooseColour
        // does, and a running timer would fire there and call `fn` again. The timer owns the
        // closure being executed, so it is deleted later; Qt holds that back until control returns
        // to this loop level.
        poll->stop();
        poll->deleteLater();
        // The guard turns null if `fn` causes the widget to be destroyed, which keeps the
        // visibility test below off a dead object.
        QPointer<QWidget> guard(w);
        fn(w);
        if (guard && guard->isVisible())
            guard->close();
    });
    poll->start();
}

// Matches on both object name and type, so a child with the right name but another widget class
// also counts as not found and yields null after the warning.
template <typename T>
T* editor(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QLatin1String(name));
    if (!w)
        qWarning("editor %s not found", name);
    return w;
}

// A dialog without a box named button_box is left untouched here, and onNextModal then closes it.
// The box must contain the requested standard button.
void clickButton(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("button_box")))
        box->button(which)->click();
}

// Picks `colour` through the colour button's own QColorDialog.
void chooseColour(QWidget* dialog, const char* button_name, const QColor& colour)
{
    // Armed before the click below, since the picker blocks in its own modal loop. The options
    // dialog is passed as `outer` because it is the active modal widget until the picker appears,
    // and the poll would otherwise take it for the picker.
    onNextModal([colour](QWidget* w) {
        if (auto* picker = qobject_cast<QColorDialog*>(w)) {
            picker->setCurrentColor(colour);
            picker->accept();
        }
    }, dialog);
    editor<QPushButton>(dialog, button_name)->click();
}

// Holds copies of the items as key=value strings in the order of items(), so later changes to the
// properties do not reach it. Two snapshots are equal only if the order matches too.
struct Snapshot {
    QStringList values;
    explicit Snapshot(mokq_Properties& p)
    {
        for (mokq_EnvItem* item : p.items())
            values << item->key + QLatin1Char('=') + item->getString();
    }
};

// aboutBox and updateCheck search for these texts, with major 1 and minor 26 expected as "1.26.0",
// so a change here needs the same change there.
mokq_Version sampleVersion()
{
    mokq_Version v;
    v.company = QStringLiteral("Korvane");
    v.application = QStringLiteral("Tweyn");
    v.en_description = QStringLiteral("Image Comparison");
    v.jp_description = QStringLiteral("画像比較ツール");
    v.major_version = 1;
    v.minor_version = 26;
    v.website = QStringLiteral("https://korvane.example");
    return v;
}

} // namespace

// The dialogs under test block until they are closed. Each test therefore arms a callback first,
// opens the dialog, lets the callback edit or read the widgets from inside the modal loop, and
// checks the properties or recorded values after the call returns.
class tst_framework_dialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tweyn_test::initEnvironment(); }

    // Every editor changed, then OK or Cancel.
    void propertyDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    // Both rows make the same edits. The accepted row expects each new value in the properties,
    // the cancelled row expects the snapshot taken before the dialog opened.
    void propertyDialog()
    {
        QFETCH(bool, accept);
        mokq_Properties p;
        QVERIFY(p.language.Set(31));
        const Snapshot before(p);

        // Set as the last step of the callback. Without it the cancelled row would pass even if no
        // dialog came up, because the result would be false and the values unchanged.
        bool driven = false;
        onNextModal([&](QWidget* d) {
            // Looks the entry up by its stored data, 59, and not by position, so reordering the
            // combo box does not break the test.
            editor<QComboBox>(d, "language_combo")->setCurrentIndex(
                editor<QComboBox>(d, "language_combo")->findData(59));
            editor<QSpinBox>(d, "texture_smoothing_spin")->setValue(1);
            editor<QSpinBox>(d, "stat_sample_spin")->setValue(777);
            editor<QCheckBox>(d, "show_line_check")->setChecked(false);
            // Returns only after the nested picker has closed, so the edits that follow act on the
            // options dialog again.
            chooseColour(d, "wiper_color_button", QColor(1, 2, 3));
            chooseColour(d, "fixed_color_button", QColor(4, 5, 6));
            editor<QSpinBox>(d, "scope_half_spin")->setValue(200);
            editor<QLineEdit>(d, "last_image_dir1_edit")->setText(QStringLiteral("/i1"));
            editor<QLineEdit>(d, "last_image_dir2_edit")->setText(QStringLiteral("/i2"));
            editor<QLineEdit>(d, "last_frame_dir1_edit")->setText(QStringLiteral("/f1"));
            editor<QLineEdit>(d, "last_frame_dir2_edit")->setText(QStringLiteral("/f2"));
            editor<QSpinBox>(d, "diff_threshold_spin")->setValue(9);
            QComboBox* gain = editor<QComboBox>(d, "diff_gain_combo");
            gain->setCurrentIndex(gain->findData(16));
            editor<QCheckBox>(d, "diff_mark_check")->setChecked(true);
            chooseColour(d, "marker_color_button", QColor(7, 8, 9));
            editor<QSpinBox>(d, "flicker_rate_spin")->setValue(6);
            editor<QComboBox>(d, "diff_criterion_combo")->setCurrentIndex(1);
            // A double spin box rounds to its number of decimals, so this value survives only with
            // four or more of them.
            editor<QDoubleSpinBox>(d, "diff_min_ssim_spin")->setValue(0.9876);
            editor<QDoubleSpinBox>(d, "diff_max_delta_e_spin")->setValue(3.45);
            editor<QComboBox>(d, "diff_alpha_combo")->setCurrentIndex(1);
            clickButton(d, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            driven = true;
        });
        const bool result = showMokProperty_MC(QStringLiteral("Korvane"), QStringLiteral("Tweyn"), &p, 11);
        QVERIFY(driven);
        QCOMPARE(result, accept);

        if (!accept) {
            // Compares all items, not just the edited ones, so a cancelled dialog may not leave a
            // trace anywhere.
            QCOMPARE(Snapshot(p).values, before.values);
            return;
        }
        QCOMPARE(p.language.getInteger(), 59);
        QCOMPARE(p.textureSmoothing.getInteger(), 1);
        QCOMPARE(p.statSampleCount.getInteger(), 777);
        QCOMPARE(p.showWiperScopeLine.getBool(), false);
        QCOMPARE(p.wiperScopeColor.getColor(), QColor(1, 2, 3));
        QCOMPARE(p.wiperScopeFixedColor.getColor(), QColor(4, 5, 6));
        QCOMPARE(p.scopeHalfSize.getInteger(), 200);
        QCOMPARE(p.lastImageDir1.getString(), QStringLiteral("/i1"));
        QCOMPARE(p.lastImageDir2.getString(), QStringLiteral("/i2"));
        QCOMPARE(p.lastFrameDir1.getString(), QStringLiteral("/f1"));
        QCOMPARE(p.lastFrameDir2.getString(), QStringLiteral("/f2"));
        QCOMPARE(p.diffThreshold.getInteger(), 9);
        // 16 is the data of the chosen entry, not its index, whereas the criterion and alpha
        // combos are set by index 1 and expected to store 1.
        QCOMPARE(p.diffGain.getInteger(), 16);
        QCOMPARE(p.diffMarkPixels.getBool(), true);
        QCOMPARE(p.diffMarkerColor.getColor(), QColor(7, 8, 9));
        QCOMPARE(p.flickerRate.getInteger(), 6);
        QCOMPARE(p.diffCriterion.getInteger(), 1);
        // Fractions are kept as scaled integers: 0.9876 times 10000 gives 9876, and the colour
        // difference 3.45 times 100 gives 345.
        QCOMPARE(p.diffMinSsim.getInteger(), 9876);
        QCOMPARE(p.diffMaxDeltaE.getInteger(), 345);
        QCOMPARE(p.diffAlpha.getInteger(), 1);
    }

    // OK without touching anything keeps every item, also a language the
    // combo box does not offer.
    void propertyDialogUnchangedAccept()
    {
        mokq_Properties p;
        QVERIFY(p.language.Set(42));
        // Zero is the lower end of the sample spin box's range, so an accept that mistook it for
        // "not set" would show up in the comparison.
        QVERIFY(p.statSampleCount.Set(0));
        const Snapshot before(p);
        onNextModal([](QWidget* d) { clickButton(d, QDialogButtonBox::Ok); });
        QVERIFY(showMokProperty_MC(QStringLiteral("Korvane"), QStringLiteral("Tweyn"), &p, 11));
        QCOMPARE(Snapshot(p).values, before.values);
    }

    void propertyDialogLabels_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("language_label");
        QTest::newRow("English") << 31 << "Options - Tweyn" << "Language";
        QTest::newRow("Japanese") << 59 << "オプション - Tweyn" << "言語";
        QTest::newRow("other language") << 0 << "Options - Tweyn" << "Language";
    }

    void propertyDialogLabels()
    {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, language_label);
        mokq_Properties p;
        QVERIFY(p.language.Set(language));

        QString seen_title;
        QStringList labels;
        // Title, labels and ranges are copied out while the dialog is open; the checks run after
        // it has closed.
        QList<QPair<int, int>> ranges;
        onNextModal([&](QWidget* d) {
            seen_title = d->windowTitle();
            for (QLabel* l : d->findChildren<QLabel*>())
                labels << l->text();
            // The order of these names must match the order of the expected pairs at the end of
            // the test.
            for (const char* name : {"texture_smoothing_spin", "stat_sample_spin", "scope_half_spin",
                                     "diff_threshold_spin", "flicker_rate_spin"}) {
                QSpinBox* s = editor<QSpinBox>(d, name);
                ranges << qMakePair(s->minimum(), s->maximum());
            }
            clickButton(d, QDialogButtonBox::Cancel);
        });
        QVERIFY(!showMokProperty_MC(QStringLiteral("Korvane"), QStringLiteral("Tweyn"), &p, 11));
        QCOMPARE(seen_title, title);
        QVERIFY2(labels.contains(language_label), qPrintable(labels.join(QLatin1Char('|'))));
        // A spin box clamps what it is given, so these limits also bound the values used in
        // propertyDialog: 1, 777, 200, 9 and 6 all lie inside their ranges.
        QCOMPARE(ranges, (QList<QPair<int, int>>{{0, 1}, {0, 1000000}, {4, 2048}, {0, 65535}, {1, 20}}));
    }

    void aboutBox_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("description");
        QTest::newRow("English") << 31 << "Image Comparison";
        QTest::newRow("Japanese") << 59 << "画像比較ツール";
    }

    void aboutBox()
    {
        QFETCH(int, language);
        QFETCH(QString, description);
        mokq_Properties p;
        QVERIFY(p.language.Set(language));
        const mokq_Version v = sampleVersion();

        QString text;
        // Must be armed before the box opens; `text` is read only after showMokAbout_MC has
        // returned.
        tweyn_test::closeNextModal(&text);
        showMokAbout_MC(&v, &p);
        for (const QString& part : {QStringLiteral("Tweyn"), QStringLiteral("1.26.0"), description,
                                    QStringLiteral("Korvane"), QStringLiteral("https://korvane.example")})
            QVERIFY2(text.contains(part), qPrintable(part));
        QVERIFY(!text.contains(QStringLiteral("mailto:")));   // no contact given
    }

    // No network: one informative box, closed at once, and no newer release.
    void updateCheck()
    {
        const mokq_Version v = sampleVersion();
        mokq_version_update update;
        // The update object keeps a pointer to `v`, which is declared first and so is destroyed
        // last.
        update.version = &v;
        QString text;
        tweyn_test::closeNextModal(&text);
        QElapsedTimer clock;
        // Started after the closer is armed, so the measured time covers the check together with
        // its message box.
        clock.start();
        QVERIFY(!update.read(11));
        QVERIFY2(clock.elapsed() < tweyn_test::kHangMs, "the check hung without a network");
        QVERIFY(text.contains(QStringLiteral("network")));
        QVERIFY(text.contains(QStringLiteral("Tweyn 1.26.0")));
    }
};

QTEST_MAIN(tst_framework_dialogs)
#include "tst_framework_dialogs.moc"
