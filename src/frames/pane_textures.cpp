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

bool scope_pane::createChannelTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                      const mokq_ImageMatrix* blue, int side, int texture_channel)
{
    const mokq_StageTimer timer(mokq_Stage::Textures);
    const bool smooth = owner && owner->properties && owner->properties->textureSmoothing.getInteger() != 0;
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;

    makeCurrent();
    const GLuint name = pane_texture.textureName(texture_channel, side);
    if (name == 0) {
        // No texture names in this context (initTexture not run or failed).
        pane_texture.setValid(texture_channel, side, false);
        return false;
    }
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

    // 8-bit texels for an image of at most 8 bits per sample, when its
    // planes hold 8-bit values (see createFreeTexture_MI).
    const int depth = owner && owner->image_infos[side] ? owner->image_infos[side]->depth : 16;
    const bool made = createFreeTexture_MI(red, green, blue, texture_channel, depth);
    pane_texture.setValid(texture_channel, side, made);
    return made;
}

namespace {

bool sharesTextures(const scope_window* window)
{
    return window->second_pane->isSharing() && window->index_pane->isSharing();
}

} // namespace

// The textures of a newly loaded frame for all three panes.
bool scope_window::makeFrameTextures()
{
    scope_pane* const panes[3] = {first_pane, second_pane, index_pane};
    const mokq_ImageMatrix* const side0 = &image_matrices[0];
    const mokq_ImageMatrix* const side1 = &image_matrices[3];
    if (!sharesTextures(this)) {
        for (scope_pane* pane : panes) {
            pane->resetViewport();
            pane->pane_texture.initTexture();
        }
        for (scope_pane* pane : {first_pane, second_pane})
            for (const mokq_ImageMatrix* planes : {side0, side1})
                if (!pane->createPaneTexture(&planes[0], &planes[1], &planes[2], planes == side0 ? 0 : 1))
                    return false;
        return index_pane->createPaneTexture(&side0[0], &side0[1], &side0[2], 0);
    }

    for (scope_pane* pane : panes)
        pane->resetViewport();
    first_pane->makeCurrent();
    first_pane->pane_texture.initTexture();
    for (const mokq_ImageMatrix* planes : {side0, side1})
        if (!first_pane->createPaneTexture(&planes[0], &planes[1], &planes[2], planes == side0 ? 0 : 1))
            return false;
    // The index pane always shows side 0 in colour.
    if (first_pane->channel != Rgb && !first_pane->createChannelTexture(&side0[0], &side0[1], &side0[2], 0, Rgb))
        return false;
    // Finished before another context of the group samples them.
    glFlush();
    second_pane->pane_texture.borrow(first_pane->pane_texture);
    index_pane->pane_texture.borrow(first_pane->pane_texture, Rgb, 0);
    return true;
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
