// The difference view of first_pane: a fragment program over the pane's two
// textures of the current channel, so a new frame costs no upload beyond
// the textures every mode draws with. Per pane pixel it shows
// min(1, |first - second| x gain) per channel, or with marking the marker
// colour where a channel differs by more than the threshold and the first
// image darkened elsewhere. Where only one image (or neither) has a pixel
// it shows a fixed hatch, never a difference.

// Qt
#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QRect>

// Local
#include "difference_program.h"
#include "difference_view.h"
#include "scope_pane.h"
#include "scope_window.h"

const char kDifferenceVertexSource[] =
    "#version 120\n"
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Texture coordinates are image pixels (rectangle textures). Sampling at
// the texel centre gives the stored value whatever the filter.
const char kDifferenceFragmentSource[] =
    "#version 120\n"
    "#extension GL_ARB_texture_rectangle : require\n"
    "uniform sampler2DRect first_image;\n"
    "uniform sampler2DRect second_image;\n"
    "uniform vec4 first_area;\n"   // x0, y0, x1, y1 in texels, [x0, x1) x [y0, y1)
    "uniform vec4 second_area;\n"
    "uniform float gain;\n"
    "uniform bool mark;\n"
    "uniform float threshold;\n"   // 16-bit plane values
    "uniform vec3 marker;\n"
    "bool inside(vec2 p, vec4 area)\n"
    "{\n"
    "    return p.x >= area.x && p.y >= area.y && p.x < area.z && p.y < area.w;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 texel = floor(gl_TexCoord[0].st) + 0.5;\n"
    "    if (!inside(texel, first_area) || !inside(texel, second_area)) {\n"
    "        float stripe = mod(floor((gl_FragCoord.x + gl_FragCoord.y) / 4.0), 2.0);\n"
    "        gl_FragColor = stripe < 0.5 ? vec4(0.25, 0.25, 0.3, 1.0) : vec4(0.5, 0.5, 0.55, 1.0);\n"
    "        return;\n"
    "    }\n"
    "    vec3 a = texture2DRect(first_image, texel).rgb;\n"
    "    vec3 b = texture2DRect(second_image, texel).rgb;\n"
    "    vec3 d = abs(a - b);\n"
    "    if (mark) {\n"
    "        bvec3 over = greaterThan(floor(d * 65535.0 + 0.5), vec3(threshold));\n"
    "        gl_FragColor = any(over) ? vec4(marker, 1.0) : vec4(a * 0.35, 1.0);\n"
    "    } else {\n"
    "        gl_FragColor = vec4(min(d * gain, vec3(1.0)), 1.0);\n"
    "    }\n"
    "}\n";

namespace {

// Engine units of the pair: 8-bit when both files have 8 bits or fewer,
// else 16-bit; the plane value of one unit.
int unitScale(const scope_window* owner)
{
    const int d0 = owner->image_infos[0]->depth;
    const int d1 = owner->image_infos[1]->depth;
    return d0 > 0 && d0 <= 8 && d1 > 0 && d1 <= 8 ? 257 : 1;
}

void setArea(QOpenGLShaderProgram* program, const char* name, const QRect& area)
{
    if (area.isEmpty())
        program->setUniformValue(name, 0.0f, 0.0f, 0.0f, 0.0f);
    else
        program->setUniformValue(name, float(area.left()), float(area.top()), float(area.left() + area.width()),
                                 float(area.top() + area.height()));
}

} // namespace

bool scope_pane::prepareDifferenceProgram()
{
    if (difference_program)
        return difference_program->isLinked();
    if (difference_program_failed)
        return false;
    difference_program = new QOpenGLShaderProgram(this);
    const bool made = difference_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kDifferenceVertexSource)
        && difference_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kDifferenceFragmentSource)
        && difference_program->link();
    if (!made) {
        delete difference_program;
        difference_program = nullptr;
        difference_program_failed = true;
    }
    return made;
}

void scope_pane::drawDifference()
{
    const mokq_PanePara& para = owner->screen_para->single;
    preamble(para, false);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !prepareDifferenceProgram()) {
        // No programmable GL: the pane stays cleared.
        return;
    }
    const mokq_Properties& props = *owner->properties;
    QOpenGLFunctions* gl = context->functions();

    difference_program->bind();
    difference_program->setUniformValue("first_image", 0);
    difference_program->setUniformValue("second_image", 1);
    setArea(difference_program, "first_area", difference_view::imageArea(owner, 0));
    setArea(difference_program, "second_area", difference_view::imageArea(owner, 1));
    difference_program->setUniformValue("gain", float(props.diffGain.getInteger()));
    difference_program->setUniformValue("mark", props.diffMarkPixels.getBool());
    difference_program->setUniformValue("threshold",
                                        float(props.diffThreshold.getInteger() * unitScale(owner)));
    const QColor marker = props.diffMarkerColor.getColor();
    difference_program->setUniformValue("marker", float(marker.redF()), float(marker.greenF()),
                                        float(marker.blueF()));

    gl->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, pane_texture.textureName(channel, 1));
    gl->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, pane_texture.textureName(channel, 0));
    glBegin(GL_QUADS);
    glTexCoord2d(para.tex_s0, para.tex_t1);
    glVertex3d(para.quad_x0, para.quad_y1, 0.0);
    glTexCoord2d(para.tex_s0, para.tex_t0);
    glVertex3d(para.quad_x0, para.quad_y0, 0.0);
    glTexCoord2d(para.tex_s1, para.tex_t0);
    glVertex3d(para.quad_x1, para.quad_y0, 0.0);
    glTexCoord2d(para.tex_s1, para.tex_t1);
    glVertex3d(para.quad_x1, para.quad_y1, 0.0);
    glEnd();
    difference_program->release();

    gl->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}
