// Textures of the image panes, built from the planes of the current frame.
// The panes share one GL context group: first_pane's set holds each side
// once and the other panes borrow its names (the index pane only side 0 in
// colour). Without sharing every pane makes its own textures.

// Qt
#include <qopengl.h>

// Local
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_window.h"

bool scope_pane::createPaneTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                   const mokq_ImageMatrix* blue, int side)
{
    return createChannelTexture(red, green, blue, side, channel);
}

namespace {

// Filtering of the image textures as the properties ask.
GLint textureFilter(const scope_window* owner)
{
    const bool smooth = owner && owner->properties && owner->properties->textureSmoothing.getInteger() != 0;
    return smooth ? GL_LINEAR : GL_NEAREST;
}

// Binds `name` as the rectangle texture with edge clamping and `filter`.
void bindImageTexture(GLuint name, GLint filter)
{
    // Errors left by earlier drawing must not count against this texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (glGetError() != GL_NO_ERROR) {
        // Core-style drivers reject GL_CLAMP; edge clamping draws the same
        // inside the image, which is all the panes sample.
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
}

} // namespace

bool scope_pane::createChannelTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                      const mokq_ImageMatrix* blue, int side, int texture_channel)
{
    const mokq_StageTimer timer(mokq_Stage::Textures);
    makeCurrent();
    const GLuint name = pane_texture.textureName(texture_channel, side);
    if (name == 0) {
        // No texture names in this context (initTexture not run or failed).
        pane_texture.setValid(texture_channel, side, false);
        return false;
    }
    bindImageTexture(name, textureFilter(owner));

    // 8-bit texels for an image of at most 8 bits per sample, when its
    // planes hold 8-bit values (see createFreeTexture_MI).
    const int depth = owner && owner->image_infos[side] ? owner->image_infos[side]->depth : 16;
    const bool made = createFreeTexture_MI(red, green, blue, texture_channel, depth);
    pane_texture.setValid(texture_channel, side, made);
    return made;
}

bool scope_pane::uploadPaneTexels(const mokq_Texels& texels, int side)
{
    const mokq_StageTimer timer(mokq_Stage::Textures);
    makeCurrent();
    const GLuint name = pane_texture.textureName(texels.channel, side);
    if (name == 0) {
        pane_texture.setValid(texels.channel, side, false);
        return false;
    }
    bindImageTexture(name, textureFilter(owner));
    const bool made = uploadTexels_MI(texels);
    pane_texture.setValid(texels.channel, side, made);
    return made;
}

namespace {

bool sharesTextures(const scope_window* window)
{
    return window->second_pane->isSharing() && window->index_pane->isSharing();
}

} // namespace

// Texels of the pipeline for `planes` shown in `pane`'s channel.
static bool texelsFit(const mokq_Texels* texels, const mokq_ImageMatrix* planes, int channel)
{
    return texels && !texels->empty() && texels->channel == channel && texels->width == planes[0].columns
           && texels->height == planes[0].rows;
}

// The textures of a newly loaded frame for all three panes: from the
// pipeline's texels where they fit, else built from the planes here.
bool scope_window::makeFrameTextures(const mokq_Texels* ready)
{
    scope_pane* const panes[3] = {first_pane, second_pane, index_pane};
    const mokq_ImageMatrix* const sides[2] = {&image_matrices[0], &image_matrices[3]};
    auto make = [&](scope_pane* pane, int side, int channel) {
        const mokq_ImageMatrix* planes = sides[side];
        if (ready && texelsFit(&ready[side], planes, channel))
            return pane->uploadPaneTexels(ready[side], side);
        return pane->createChannelTexture(&planes[0], &planes[1], &planes[2], side, channel);
    };
    bool made = true;
    if (!sharesTextures(this)) {
        for (scope_pane* pane : panes) {
            pane->resetViewport();
            pane->pane_texture.initTexture();
        }
        for (scope_pane* pane : {first_pane, second_pane})
            for (int side = 0; side < 2 && made; ++side)
                made = make(pane, side, pane->channel);
        made = made && make(index_pane, 0, index_pane->channel);
    } else {
        for (scope_pane* pane : panes)
            pane->resetViewport();
        first_pane->makeCurrent();
        first_pane->pane_texture.initTexture();
        for (int side = 0; side < 2 && made; ++side)
            made = make(first_pane, side, first_pane->channel);
        // The index pane always shows side 0 in colour.
        if (made && first_pane->channel != Rgb)
            made = make(first_pane, 0, Rgb);
        if (made) {
            // Finished before another context of the group samples them.
            glFlush();
            second_pane->pane_texture.borrow(first_pane->pane_texture);
            index_pane->pane_texture.borrow(first_pane->pane_texture, Rgb, 0);
        }
    }
    return made;
}

// After a channel change: the two image panes get textures of the new
// channel from the planes in memory. index_pane always shows Rgb.
bool scope_window::rebuildPaneTextures()
{
    const bool shared = sharesTextures(this);
    for (scope_pane* pane : {first_pane, second_pane}) {
        if (shared && pane != first_pane) {
            first_pane->makeCurrent();
            glFlush();
            pane->pane_texture.borrow(first_pane->pane_texture);
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            const mokq_ImageMatrix* planes = &image_matrices[3 * side];
            if (!pane->createPaneTexture(&planes[0], &planes[1], &planes[2], side))
                return false;
        }
    }
    return true;
}
