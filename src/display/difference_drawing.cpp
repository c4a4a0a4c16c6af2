// The difference view of first_pane: a fragment program over the pane's two
// textures of the current channel, so a new frame costs no upload beyond
// the textures every mode draws with, and a change of style or scale only
// new uniforms. Per pane pixel it shows the style's picture of the
// difference (difference_styles.h), with marking the marker colour where a
// channel differs by more than the threshold. Where only one image (or
// neither) has a pixel it shows a fixed hatch, never a difference.

// Qt
#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QRect>
#include <QVector3D>

// One-channel float textures (GL 3.0, ARB_texture_rg).
#ifndef GL_R32F
#define GL_R32F 0x822E
#endif

// Local
#include "difference_program.h"
#include "difference_styles.h"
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
// the texel centre gives the stored value whatever the filter; coordinates
// are clamped to the planes as the textures' edge clamping does for the
// other views, so an edge row the rasteriser reaches is the image's own.
const char kDifferenceFragmentSource[] =
    "#version 120\n"
    "#extension GL_ARB_texture_rectangle : require\n"
    "uniform sampler2DRect first_image;\n"
    "uniform sampler2DRect second_image;\n"
    "uniform sampler2DRect map_image;\n"
    "uniform vec4 map_area;\n"
    "uniform vec2 plane_size;\n"
    "uniform vec4 first_area;\n"   // x0, y0, x1, y1 in texels, [x0, x1) x [y0, y1)
    "uniform vec4 second_area;\n"
    "uniform int style;\n"
    "uniform vec3 scale;\n"
    "uniform float peak;\n"
    "uniform float unit;\n"
    "uniform bool log_scale;\n"
    "uniform bool single;\n"
    "uniform vec3 ramp[9];\n"
    "uniform bool mark;\n"
    "uniform float threshold;\n"   // 16-bit plane values
    "uniform vec3 marker;\n"
    "bool inside(vec2 p, vec4 area)\n"
    "{\n"
    "    return p.x >= area.x && p.y >= area.y && p.x < area.z && p.y < area.w;\n"
    "}\n"
    "vec3 heat(float t)\n"
    "{\n"
    "    float at = clamp(t, 0.0, 1.0) * 8.0;\n"
    "    int i = int(min(floor(at), 7.0));\n"
    "    return mix(ramp[i], ramp[i + 1], at - float(i));\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec2 texel = clamp(floor(gl_TexCoord[0].st), vec2(0.0), plane_size - 1.0) + 0.5;\n"
    "    if (!inside(texel, first_area) || !inside(texel, second_area)\n"
    "        || ((style == 4 || style == 5) && !inside(texel, map_area))) {\n"
    "        float stripe = mod(floor((gl_FragCoord.x + gl_FragCoord.y) / 4.0), 2.0);\n"
    "        gl_FragColor = stripe < 0.5 ? vec4(0.25, 0.25, 0.3, 1.0) : vec4(0.5, 0.5, 0.55, 1.0);\n"
    "        return;\n"
    "    }\n"
    "    vec3 a = texture2DRect(first_image, texel).rgb;\n"
    "    vec3 b = texture2DRect(second_image, texel).rgb;\n"
    "    vec3 d = abs(a - b);\n"
    "    if (mark && any(greaterThan(floor(d * 65535.0 + 0.5), vec3(threshold)))) {\n"
    "        gl_FragColor = vec4(marker, 1.0);\n"
    "        return;\n"
    "    }\n"
    "    vec3 colour;\n"
    "    if (style == 0) {\n"            // Gain; marking shows the first image dimmed around the marks
    "        colour = mark ? a * 0.35 : min(d * scale, vec3(1.0));\n"
    "    } else if (style == 1) {\n"     // Auto
    "        colour = min(d * scale, vec3(1.0));\n"
    "    } else if (style == 2) {\n"     // Signed: grey at zero
    "        vec3 s = clamp((a - b) * scale, -1.0, 1.0);\n"
    "        if (single)\n"
    "            colour = s.r >= 0.0 ? mix(vec3(0.5), vec3(1.0, 0.0, 0.0), s.r)\n"
    "                                : mix(vec3(0.5), vec3(0.0, 0.0, 1.0), -s.r);\n"
    "        else\n"
    "            colour = 0.5 + 0.5 * s;\n"
    "    } else if (style == 4 || style == 5) {\n"   // SSIM or Delta E map: map units, peak at the ramp's end
    "        float v = texture2DRect(map_image, texel).r;\n"
    "        colour = heat(peak <= 0.0 ? 0.0 : v / peak);\n"
    "    } else {\n"                     // Heat map of the largest channel difference
    "        float m = max(d.r, max(d.g, d.b));\n"
    "        float t = peak <= 0.0 ? 0.0 : log_scale ? log(1.0 + m / unit) / log(1.0 + peak / unit) : m / peak;\n"
    "        colour = heat(t);\n"
    "    }\n"
    "    gl_FragColor = vec4(colour, 1.0);\n"
    "}\n";

namespace {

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
    preamble(para);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !prepareDifferenceProgram()) {
        // No programmable GL: the pane stays cleared.
        return;
    }
    const mokq_Properties& props = *owner->properties;
    const difference_view::Drawing d = owner->difference->drawing();
    QOpenGLFunctions* gl = context->functions();

    difference_program->bind();
    difference_program->setUniformValue("first_image", 0);
    difference_program->setUniformValue("second_image", 1);
    const mokq_ImageMatrix& plane = owner->image_matrices[0];
    difference_program->setUniformValue("plane_size", float(plane.columns), float(plane.rows));
    setArea(difference_program, "first_area", difference_view::imageArea(owner, 0));
    setArea(difference_program, "second_area", difference_view::imageArea(owner, 1));
    difference_program->setUniformValue("style", d.style);
    difference_program->setUniformValue("scale", d.scale[0], d.scale[1], d.scale[2]);
    difference_program->setUniformValue("peak", d.peak);
    difference_program->setUniformValue("unit", d.unit);
    difference_program->setUniformValue("log_scale", d.log_scale);
    difference_program->setUniformValue("single", d.single);
    QVector3D ramp[kHeatRampStops];
    for (int i = 0; i < kHeatRampStops; ++i)
        ramp[i] = QVector3D(float(heatRamp()[i].redF()), float(heatRamp()[i].greenF()), float(heatRamp()[i].blueF()));
    difference_program->setUniformValueArray("ramp", ramp, kHeatRampStops);
    difference_program->setUniformValue("mark", d.mark);
    difference_program->setUniformValue("threshold", d.threshold);
    const QColor marker = props.diffMarkerColor.getColor();
    difference_program->setUniformValue("marker", float(marker.redF()), float(marker.greenF()),
                                        float(marker.blueF()));

    difference_program->setUniformValue("map_image", 2);
    setArea(difference_program, "map_area", d.map_area);
    if (d.map) {
        quint64 serial = 0;
        const std::vector<float>& values = owner->difference->mapValues(&serial);
        if (!map_texture)
            glGenTextures(1, &map_texture);
        gl->glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_RECTANGLE, map_texture);
        if (serial != map_texture_serial && values.size() == plane.Count()) {
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R32F, plane.columns, plane.rows, 0, GL_RED, GL_FLOAT,
                         values.data());
            map_texture_serial = serial;
        }
    }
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

    gl->glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gl->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    drawDifferenceLegend(para);
}

// The style's legend at the bottom-right corner of the pane, pixel for
// pixel (glDrawPixels counts rows from the bottom).
void scope_pane::drawDifferenceLegend(const mokq_PanePara& para)
{
    const QImage legend = owner->difference->legend();
    if (legend.isNull())
        return;
    const int x = para.viewport_width - difference_view::kLegendMargin - legend.width();
    const int y = difference_view::kLegendMargin;
    if (x < 0 || y + legend.height() > para.viewport_height)
        return;
    const QImage rows = legend.mirrored();
    glDisable(GL_TEXTURE_RECTANGLE);
    glRasterPos2i(x, y);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(rows.width(), rows.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.constBits());
}
