// The window's row lists behind the data table, and the Data menu.
#include "scope_window.h"

// std
#include <algorithm>

// Qt
#include <QFileInfo>

// Local
#include "scope_pane.h"
#include "scope_table.h"

#ifndef GL_SHADING_LANGUAGE_VERSION
// Fallback for GL headers that do not declare this token, so that listOpenGlInfo still compiles
// its shader version query.
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C
#endif

namespace {

// Stands in for a cell without a value, and pads the shorter of two lists so that rows stay
// paired.
const QString missing = QStringLiteral("****");

// Longest OpenGL string shown, in bytes; longer ones are cut.
const int max_gl_string = 2048;

// A string query of the current context; a null answer (no context, or a
// query the implementation does not know) shows as `unavailable`.
QString glString(GLenum name, const QString& unavailable)
{
    const GLubyte* value = glGetString(name);
    if (!value)
        return unavailable;
    const char* text = reinterpret_cast<const char*>(value);
    // The length search stops at the terminator or at the limit, whichever comes first, so a
    // longer extension list may end in the middle of a name.
    return QString::fromLatin1(text, (int)qstrnlen(text, max_gl_string));
}

} // namespace

// Fills both lists to the same length, since entry i of one belongs beside entry i of the other.
// With 3 frames on the first side and 5 on the second, the first list ends in two placeholders.
// Without a valid set each list holds one placeholder; a valid set with no frames on either side
// gives two empty lists.
void scope_window::listFrameFiles(QStringList* first, QStringList* second)
{
    first->clear();
    second->clear();
    if (hasImageSet() && dual_set && dual_set->Valid()) {
        QStringList* lists[2] = {first, second};
        for (int side = 0; side < 2; ++side) {
            const int size = dual_set->getFilesSize(side);
            for (int j = 0; j < size; ++j) {
                QString path;
                // A video's frames are listed by their time stamps.
                const QString stamp = frameTimeStamp(side, j);
                if (!stamp.isEmpty())
                    lists[side]->append(stamp);
                else if (dual_set->getFrameFile(side, j, &path))
                    lists[side]->append(QFileInfo(path).fileName());
                else
                    lists[side]->append(missing);
            }
        }
        // At most one of these two loops runs, because the lists can only be unequal in one
        // direction.
        while (first->size() < second->size())
            first->append(missing);
        while (second->size() < first->size())
            second->append(missing);
    } else {
        first->append(missing);
        second->append(missing);
    }
}

void scope_window::listImageProperties(QStringList* names, QStringList* first, QStringList* second,
                                       QList<int>* alignments)
{
    names->clear();
    first->clear();
    second->clear();
    alignments->clear();
    if (hasImageSet() && image_infos[0] && image_infos[1]) {
        // Alignments are taken from the second side's call alone; this call fills names and the
        // first column.
        image_infos[0]->setPropsList(names, first, properties);
        image_infos[1]->setPropsList(names, second, alignments, properties);
        // The colour type's value in the window's language: the library
        // names it ("Palette", "GrayscaleAlpha", ...), the catalogue says it.
        const int language = properties->language.getInteger();
        // The row is searched by its label in the current language. indexOf gives -1 when there is
        // no such label, and the loop below then changes nothing.
        const int row = names->indexOf(MokImgLib::getImageLibLabel(QStringLiteral("ImageCommon"),
                                                                   QStringLiteral("ColorType"), language));
        QStringList* values[2] = {first, second};
        for (int side = 0; side < 2; ++side)
            if (row >= 0 && row < values[side]->size() && image_infos[side]->loaded
                && values[side]->at(row) == image_infos[side]->color_type)
                (*values[side])[row] = lookupLabel(QStringLiteral("ColorType"), image_infos[side]->color_type);
    } else {
        // One placeholder row, with an entry in all four lists so that they keep equal lengths.
        names->append(missing);
        first->append(missing);
        second->append(missing);
        alignments->append(Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

// Works as listImageProperties does, but without a pass that translates values.
void scope_window::listImageStatistics(QStringList* names, QStringList* first, QStringList* second,
                                       QList<int>* alignments)
{
    names->clear();
    first->clear();
    second->clear();
    alignments->clear();
    if (hasImageSet() && image_infos[0] && image_infos[1]) {
        image_infos[0]->setStatList(names, first, properties);
        image_infos[1]->setStatList(names, second, alignments, properties);
    } else {
        names->append(missing);
        first->append(missing);
        second->append(missing);
        alignments->append(Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

// Both ways out leave as many values as names, so a reader can index the two lists together.
void scope_window::listOpenGlInfo(QStringList* names, QStringList* values)
{
    names->clear();
    values->clear();
    *names << QStringLiteral("Vendor") << QStringLiteral("Renderer")
           << QStringLiteral("OpenGL Version") << QStringLiteral("Shader Version")
           << QStringLiteral("Max Texture Size") << QStringLiteral("OpenGL Extensions");

    // The queries read the current context; the image panes' contexts are
    // the only ones, so one of them is made current here.
    const QString unavailable = lookupLabel(QStringLiteral("Table"), QStringLiteral("NotAvailable"));
    // The first pane is preferred; the second serves only when the first is null or not valid.
    scope_pane* pane = first_pane && first_pane->isValid() ? first_pane
                     : (second_pane && second_pane->isValid() ? second_pane : nullptr);
    if (!pane) {
        for (int i = 0; i < names->size(); ++i)
            values->append(unavailable);
        return;
    }
    // Has to come before the queries below, since GL calls answer for whichever context is
    // current.
    pane->makeCurrent();
    // Starts at 0 so that a query that sets nothing is shown as unavailable rather than as a
    // random number.
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    *values << glString(GL_VENDOR, unavailable) << glString(GL_RENDERER, unavailable)
            << glString(GL_VERSION, unavailable) << glString(GL_SHADING_LANGUAGE_VERSION, unavailable)
            << (max_texture > 0 ? QString::asprintf("%d", max_texture) : unavailable)
            << glString(GL_EXTENSIONS, unavailable);
}

// This and the four actions below only switch the table's kind, and do nothing while there is no
// table.
void scope_window::on_action_data_image_files_triggered()
{
    if (table)
        table->setTableKind(scope_table::Files);
}

void scope_window::on_action_data_image_props_triggered()
{
    if (table)
        table->setTableKind(scope_table::Prop);
}

void scope_window::on_action_data_image_stat_triggered()
{
    if (table)
        table->setTableKind(scope_table::Stats);
}

void scope_window::on_action_data_support_format_triggered()
{
    if (table)
        table->setTableKind(scope_table::Formats);
}

void scope_window::on_action_data_opengl_info_triggered()
{
    if (table)
        table->setTableKind(scope_table::OpenGL);
}
