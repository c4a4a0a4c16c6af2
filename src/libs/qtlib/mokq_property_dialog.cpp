// std
#include <algorithm>
#include <cmath>

// Qt
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Local
#include "mokq_labels_p.h"
#include "mokqtlib.h"

namespace {

// Editors for the items of one mokq_Properties. The dialog works on its own
// widgets only; the caller copies the values back after acceptance, so a
// cancelled dialog changes nothing.
class property_dialog : public QDialog
{
public:
    // Builds a modal form from a set of options, lets the user edit it, and copies the result back
    // only on acceptance. The constructor creates the widgets group by group, with ranges and
    // gains taken from the items, and calls loadFrom last, because that fills widgets which must
    // exist by then. Restore Defaults runs loadFrom again with fresh options, and
    // showMokProperty_MC calls applyTo after OK. The properties reference is used during
    // construction only and is not kept. The widgets have parents, so Qt deletes them with the
    // dialog.
    property_dialog(const QString& application, const mokq_Properties& properties, QWidget* parent)
        : QDialog(parent), language(properties.language.getInteger())
    {
        setObjectName(QStringLiteral("mokq_property_dialog"));
        // Texts follow the language the options held when the dialog was built; choosing another
        // one in the combo box does not change the open dialog.
        setWindowTitle(application.isEmpty() ? label("Title")
                                             : label("Title") + QStringLiteral(" - ") + application);
        setModal(true);

        auto* display_box = new QGroupBox(label("GroupDisplay"), this);
        auto* display_form = new QFormLayout(display_box);

        language_combo = new QComboBox(display_box);
        language_combo->setObjectName(QStringLiteral("language_combo"));
        // The locale number travels as item data, which applyTo and loadFrom use, so neither
        // depends on the order or the text of the entries.
        language_combo->addItem(label("English"), int(QLocale::English));
        language_combo->addItem(label("Japanese"), int(QLocale::Japanese));
        display_form->addRow(label("Language"), language_combo);

        texture_smoothing_spin = makeSpin(QStringLiteral("texture_smoothing_spin"),
                                          properties.textureSmoothing, display_box);
        display_form->addRow(label("TextureSmoothing"), texture_smoothing_spin);

        stat_sample_spin = makeSpin(QStringLiteral("stat_sample_spin"),
                                    properties.statSampleCount, display_box);
        // An arrow click moves by 1000, so ten clicks down from the default of 10000 reach 0;
        // typing still gives the values between.
        stat_sample_spin->setSingleStep(1000);
        display_form->addRow(label("StatSampleCount"), stat_sample_spin);

        show_line_check = new QCheckBox(label("ShowWiperScopeLine"), display_box);
        show_line_check->setObjectName(QStringLiteral("show_line_check"));
        // The empty label keeps the check box in the field column, in line with the other editors.
        display_form->addRow(QString(), show_line_check);

        // The button has no colour yet; loadFrom gives it one at the end of the constructor.
        wiper_color_button = makeColorButton(QStringLiteral("wiper_color_button"), display_box);
        display_form->addRow(label("WiperScopeColor"), wiper_color_button);
        fixed_color_button = makeColorButton(QStringLiteral("fixed_color_button"), display_box);
        display_form->addRow(label("WiperScopeFixedColor"), fixed_color_button);

        scope_half_spin = makeSpin(QStringLiteral("scope_half_spin"), properties.scopeHalfSize,
                                   display_box);
        display_form->addRow(label("ScopeHalfSize"), scope_half_spin);

        auto* diff_box = new QGroupBox(label("GroupDifference"), this);
        auto* diff_form = new QFormLayout(diff_box);
        diff_threshold_spin = makeSpin(QStringLiteral("diff_threshold_spin"), properties.diffThreshold,
                                       diff_box);
        diff_form->addRow(label("DiffThreshold"), diff_threshold_spin);
        diff_gain_combo = new QComboBox(diff_box);
        diff_gain_combo->setObjectName(QStringLiteral("diff_gain_combo"));
        // The entries come from the item's own list, so a selected gain is one that Set accepts.
        // The number is the item data: "x255" yields 255.
        for (int gain : properties.diffGain.choices)
            diff_gain_combo->addItem(QStringLiteral("x%1").arg(gain), gain);
        diff_form->addRow(label("DiffGain"), diff_gain_combo);
        diff_mark_check = new QCheckBox(label("DiffMarkPixels"), diff_box);
        diff_mark_check->setObjectName(QStringLiteral("diff_mark_check"));
        diff_form->addRow(QString(), diff_mark_check);
        marker_color_button = makeColorButton(QStringLiteral("marker_color_button"), diff_box);
        diff_form->addRow(label("DiffMarkerColor"), marker_color_button);
        flicker_rate_spin = makeSpin(QStringLiteral("flicker_rate_spin"), properties.flickerRate, diff_box);
        diff_form->addRow(label("FlickerRate"), flicker_rate_spin);
        diff_criterion_combo = new QComboBox(diff_box);
        diff_criterion_combo->setObjectName(QStringLiteral("diff_criterion_combo"));
        // The position in this list is the stored value, 0 to 2, so reordering the entries would
        // change the meaning of options already stored.
        for (const char* id : {"CriterionPixel", "CriterionSsim", "CriterionDeltaE"})
            diff_criterion_combo->addItem(label(id));
        diff_form->addRow(label("DiffCriterion"), diff_criterion_combo);
        diff_min_ssim_spin = new QDoubleSpinBox(diff_box);
        diff_min_ssim_spin->setObjectName(QStringLiteral("diff_min_ssim_spin"));
        // The item counts ten-thousandths in 0..10000, so the box runs 0..1 with four decimals and
        // its last digit equals one stored unit. With fewer decimals the box would round 0.9955,
        // and a plain OK would change the option.
        diff_min_ssim_spin->setRange(0, 1);
        diff_min_ssim_spin->setDecimals(4);
        diff_min_ssim_spin->setSingleStep(0.001);
        diff_form->addRow(label("DiffMinSsim"), diff_min_ssim_spin);
        diff_max_delta_e_spin = new QDoubleSpinBox(diff_box);
        diff_max_delta_e_spin->setObjectName(QStringLiteral("diff_max_delta_e_spin"));
        // Hundredths in 0..10000 become 0..100 with two decimals, so the default of 230 appears as
        // 2.30.
        diff_max_delta_e_spin->setRange(0, 100);
        diff_max_delta_e_spin->setDecimals(2);
        diff_max_delta_e_spin->setSingleStep(0.1);
        diff_form->addRow(label("DiffMaxDeltaE"), diff_max_delta_e_spin);
        diff_alpha_combo = new QComboBox(diff_box);
        diff_alpha_combo->setObjectName(QStringLiteral("diff_alpha_combo"));
        // As with the criterion, the position is the stored value, so this order has to stay.
        for (const char* id : {"AlphaPremultiply", "AlphaCompare", "AlphaIgnore"})
            diff_alpha_combo->addItem(label(id));
        diff_form->addRow(label("DiffAlpha"), diff_alpha_combo);

        auto* play_box = new QGroupBox(label("GroupPlayback"), this);
        auto* play_form = new QFormLayout(play_box);
        play_rate_spin = makeSpin(QStringLiteral("play_rate_spin"), properties.playRate, play_box);
        // Qt shows this text in place of the number at the spin box's minimum, which is 0 for
        // playRate. Raising that minimum would attach the text to a real rate.
        play_rate_spin->setSpecialValueText(label("PlayRateOwn"));
        play_form->addRow(label("PlayRate"), play_rate_spin);
        play_loop_check = new QCheckBox(label("PlayLoop"), play_box);
        play_loop_check->setObjectName(QStringLiteral("play_loop_check"));
        play_form->addRow(QString(), play_loop_check);
        cache_budget_spin = makeSpin(QStringLiteral("cache_budget_spin"), properties.cacheBudget, play_box);
        // The suffix is for display; value() still returns the bare number.
        cache_budget_spin->setSuffix(QStringLiteral(" MiB"));
        cache_budget_spin->setSingleStep(256);
        play_form->addRow(label("CacheBudget"), cache_budget_spin);

        auto* dir_box = new QGroupBox(label("GroupDirs"), this);
        auto* dir_form = new QFormLayout(dir_box);
        // Both tables and dir_edits share one index. loadFrom and applyTo rely on 0 and 1 being
        // the image directories and 2 and 3 the frame directories.
        const char* const dir_labels[4] = {"LastImageDir1", "LastImageDir2", "LastFrameDir1",
                                           "LastFrameDir2"};
        const char* const dir_names[4] = {"last_image_dir1", "last_image_dir2", "last_frame_dir1",
                                          "last_frame_dir2"};
        for (int i = 0; i < 4; ++i)
            dir_form->addRow(label(dir_labels[i]), makeDirRow(i, QLatin1String(dir_names[i]), dir_box));

        auto* buttons = new QDialogButtonBox(
            QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
        buttons->setObjectName(QStringLiteral("button_box"));
        // Setting the texts here makes the buttons follow the dialog's language instead of
        // whatever translation Qt has loaded.
        buttons->button(QDialogButtonBox::Ok)->setText(label("OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(label("Cancel"));
        buttons->button(QDialogButtonBox::RestoreDefaults)->setText(label("Defaults"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // This button emits neither accepted nor rejected, so it needs its own connection. It
        // refills the widgets only, and Cancel afterwards still leaves the caller's options as
        // they were.
        connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
                [this] { loadFrom(mokq_Properties()); });

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(display_box);
        layout->addWidget(diff_box);
        layout->addWidget(play_box);
        layout->addWidget(dir_box);
        layout->addWidget(buttons);

        loadFrom(properties);
    }

    // Copies the editors back through the Set overload that fits each value. The results of Set
    // are ignored, so a refused value leaves that item as it was. The target need not be the
    // object the dialog was built from.
    void applyTo(mokq_Properties* properties) const
    {
        // Works for the extra entry that loadFrom may add too, since that one also carries its
        // number as data.
        properties->language.Set(language_combo->currentData().toInt());
        properties->textureSmoothing.Set(texture_smoothing_spin->value());
        properties->statSampleCount.Set(stat_sample_spin->value());
        properties->showWiperScopeLine.Set(show_line_check->isChecked());
        properties->wiperScopeColor.Set(buttonColor(wiper_color_button));
        properties->wiperScopeFixedColor.Set(buttonColor(fixed_color_button));
        properties->scopeHalfSize.Set(scope_half_spin->value());
        properties->lastImageDir1.Set(dir_edits[0]->text());
        properties->lastImageDir2.Set(dir_edits[1]->text());
        properties->lastFrameDir1.Set(dir_edits[2]->text());
        properties->lastFrameDir2.Set(dir_edits[3]->text());
        properties->diffThreshold.Set(diff_threshold_spin->value());
        // Takes the item data, not the index: the entry after x128 must give 255, not its position
        // 8.
        properties->diffGain.Set(diff_gain_combo->currentData().toInt());
        properties->diffMarkPixels.Set(diff_mark_check->isChecked());
        properties->diffMarkerColor.Set(buttonColor(marker_color_button));
        properties->flickerRate.Set(flicker_rate_spin->value());
        properties->diffCriterion.Set(diff_criterion_combo->currentIndex());
        properties->diffMinSsim.Set((int)std::lround(diff_min_ssim_spin->value() * 10000));
        // Rounding is needed because decimal fractions are inexact in binary: 2.3 * 100 gives
        // 229.99999999999997, which a plain cast would turn into 229 instead of 230.
        properties->diffMaxDeltaE.Set((int)std::lround(diff_max_delta_e_spin->value() * 100));
        properties->diffAlpha.Set(diff_alpha_combo->currentIndex());
        properties->playRate.Set(play_rate_spin->value());
        properties->playLoop.Set(play_loop_check->isChecked());
        properties->cacheBudget.Set(cache_budget_spin->value());
    }

private:
    // An ID without a text appears under its own name in the dialog, so a misspelt one can be seen
    // on screen.
    QString label(const char* id) const
    {
        return mokq_labels::text(QStringLiteral("Property"), QLatin1String(id), language);
    }

    // The range has to be set before loadFrom gives a value: a new QSpinBox runs 0..99 and clamps,
    // so a cacheBudget of 4096 would become 99. Taking the item's own limits also keeps what the
    // box returns within what Set accepts.
    QSpinBox* makeSpin(const QString& name, const mokq_EnvItem& item, QWidget* parent)
    {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(name);
        spin->setRange(item.min_value, item.max_value);
        return spin;
    }

    // Makes a button that acts as a colour editor, with its state read by buttonColor and written
    // by setButtonColor. The captured pointer stays valid for the handler because the connection
    // ends with the button.
    QPushButton* makeColorButton(const QString& name, QWidget* parent)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, button] {
            // Opens on the button's present colour. The alpha option is not requested, which suits
            // items that store opaque colours.
            const QColor chosen = QColorDialog::getColor(buttonColor(button), this, label("ChooseColor"),
                                                         QColorDialog::DontUseNativeDialog);
            // Cancelling returns an invalid colour, and the button then keeps the one it had.
            if (chosen.isValid())
                setButtonColor(button, chosen);
        });
        return button;
    }

    // Builds an edit field with a browse button and records the field in dir_edits, so index must
    // lie in 0..3 and differ for each row. The name is a stem: "last_image_dir1" gives
    // "last_image_dir1_edit" and "last_image_dir1_browse".
    QWidget* makeDirRow(int index, const QString& name, QWidget* parent)
    {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        // The layout's default margins would indent the field and put it out of line with the rest
        // of the form.
        layout->setContentsMargins(0, 0, 0, 0);
        QLineEdit* edit = new QLineEdit(row);
        edit->setObjectName(name + QStringLiteral("_edit"));
        edit->setMinimumWidth(280);
        auto* browse = new QPushButton(label("Browse"), row);
        browse->setObjectName(name + QStringLiteral("_browse"));
        connect(browse, &QPushButton::clicked, this, [this, edit] {
            const QString dir = QFileDialog::getExistingDirectory(
                this, label("ChooseDir"), edit->text(),
                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
            // Cancelling returns an empty string, and the typed path then stays. A path can still
            // be emptied by clearing the field by hand, as its text is stored unchecked.
            if (!dir.isEmpty())
                edit->setText(dir);
        });
        // The stretch factor gives spare width to the path, while the button keeps its natural
        // size.
        layout->addWidget(edit, 1);
        layout->addWidget(browse);
        dir_edits[index] = edit;
        return row;
    }

    // The dynamic property is what holds the colour; the button's text and icon just show it.
    // Before setButtonColor has run, the result is an invalid colour, which Set refuses.
    static QColor buttonColor(const QPushButton* button)
    {
        return button->property("color").value<QColor>();
    }

    // Changes property, text and icon together, so the colour on screen is the one applyTo will
    // read.
    static void setButtonColor(QPushButton* button, const QColor& colour)
    {
        button->setProperty("color", colour);
        button->setText(colour.name());
        QPixmap swatch(24, 14);
        swatch.fill(colour);
        button->setIcon(QIcon(swatch));
    }

    // Serves the first fill as well as Restore Defaults, so it must cope with widgets that already
    // hold edited values; it overwrites them without asking.
    void loadFrom(const mokq_Properties& properties)
    {
        // A stored language other than the two offered stays selectable, so
        // accepting the dialog never changes it behind the user's back.
        const int current = properties.language.getInteger();
        // Compares item data and returns -1 when there is no match. An entry added by an earlier
        // call is found again, so it is not added twice, and it stays in the list after Restore
        // Defaults.
        int at = language_combo->findData(current);
        if (at < 0) {
            const QString name = QLocale::languageToString(QLocale::Language(current));
            language_combo->addItem(label("OtherLanguage").arg(name), current);
            at = language_combo->count() - 1;
        }
        language_combo->setCurrentIndex(at);
        texture_smoothing_spin->setValue(properties.textureSmoothing.getInteger());
        stat_sample_spin->setValue(properties.statSampleCount.getInteger());
        show_line_check->setChecked(properties.showWiperScopeLine.getBool());
        setButtonColor(wiper_color_button, properties.wiperScopeColor.getColor());
        setButtonColor(fixed_color_button, properties.wiperScopeFixedColor.getColor());
        scope_half_spin->setValue(properties.scopeHalfSize.getInteger());
        dir_edits[0]->setText(properties.lastImageDir1.getString());
        dir_edits[1]->setText(properties.lastImageDir2.getString());
        dir_edits[2]->setText(properties.lastFrameDir1.getString());
        dir_edits[3]->setText(properties.lastFrameDir2.getString());
        diff_threshold_spin->setValue(properties.diffThreshold.getInteger());
        // A gain missing from the list gives -1, which would leave nothing selected and make
        // applyTo read 0. The lower bound of 0 selects the first entry, x1, instead.
        diff_gain_combo->setCurrentIndex(std::max(0, diff_gain_combo->findData(properties.diffGain.getInteger())));
        diff_mark_check->setChecked(properties.diffMarkPixels.getBool());
        setButtonColor(marker_color_button, properties.diffMarkerColor.getColor());
        flicker_rate_spin->setValue(properties.flickerRate.getInteger());
        diff_criterion_combo->setCurrentIndex(properties.diffCriterion.getInteger());
        // The divisor must be a floating-point number: integer division would turn 9900 into 0
        // instead of 0.99.
        diff_min_ssim_spin->setValue(properties.diffMinSsim.getInteger() / 10000.0);
        diff_max_delta_e_spin->setValue(properties.diffMaxDeltaE.getInteger() / 100.0);
        diff_alpha_combo->setCurrentIndex(properties.diffAlpha.getInteger());
        play_rate_spin->setValue(properties.playRate.getInteger());
        play_loop_check->setChecked(properties.playLoop.getBool());
        cache_budget_spin->setValue(properties.cacheBudget.getInteger());
    }

    // Set in the initializer list, because the constructor body calls label() from its first lines
    // on.
    int language;
    QComboBox* language_combo = nullptr;
    QSpinBox* texture_smoothing_spin = nullptr;
    QSpinBox* stat_sample_spin = nullptr;
    QCheckBox* show_line_check = nullptr;
    QPushButton* wiper_color_button = nullptr;
    QPushButton* fixed_color_button = nullptr;
    QSpinBox* scope_half_spin = nullptr;
    QSpinBox* play_rate_spin = nullptr;
    QCheckBox* play_loop_check = nullptr;
    QSpinBox* cache_budget_spin = nullptr;
    QLineEdit* dir_edits[4] = {};
    QSpinBox* diff_threshold_spin = nullptr;
    QComboBox* diff_gain_combo = nullptr;
    QCheckBox* diff_mark_check = nullptr;
    QPushButton* marker_color_button = nullptr;
    QSpinBox* flicker_rate_spin = nullptr;
    QComboBox* diff_criterion_combo = nullptr;
    QDoubleSpinBox* diff_min_ssim_spin = nullptr;
    QDoubleSpinBox* diff_max_delta_e_spin = nullptr;
    QComboBox* diff_alpha_combo = nullptr;
};

} // namespace

// item_set selects the items offered; 11 (and any other value, as this
// framework knows no other set) means every item of mokq_Properties.
// Nothing is stored here: the caller stores with setRegEnv after acceptance.
bool showMokProperty_MC(const QString& company, const QString& application,
                        mokq_Properties* properties, int item_set)
{
    Q_UNUSED(company)
    Q_UNUSED(item_set)
    if (!properties)
        return false;
    // activeWindow() may be null, and the dialog then has no parent. Being a local object, it is
    // destroyed on return along with its widgets.
    property_dialog dialog(application, *properties, QApplication::activeWindow());
    // exec() runs an event loop until the dialog closes. Escape and the window's close button
    // count as rejection, just like Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // After exec() the dialog is hidden but still exists, so its editors can be read here.
    dialog.applyTo(properties);
    return true;
}
