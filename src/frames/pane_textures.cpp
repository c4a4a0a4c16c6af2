// Textures of the image panes, built from the planes of the current frame.
// Each pane has its own GL context, so every texture is made in the
// context of the pane that draws it.

// Qt
#include <qopengl.h>

// Local
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_window.h"

bool scope_pane::createPaneTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                   const mokq_ImageMatrix* blue, int side)
{
    const mokq_StageTimer timer(mokq_Stage::Textures);
    const bool smooth = owner && owner->properties && owner->properties->textureSmoothing.getInteger() != 0;
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;

    makeCurrent();
    const GLuint name = pane_texture.textureName(channel, side);
    if (name == 0) {
        // No texture names in this context (initTexture not run or failed).
        pane_texture.setValid(channel, side, false);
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

    const bool made = createFreeTexture_MI(red, green, blue, channel);
    pane_texture.setValid(channel, side, made);
    return made;
}

// After a channel change: the two image panes get textures of the new
// channel from the planes in memory. index_pane always shows Rgb.
bool scope_window::rebuildPaneTextures()
{
    for (scope_pane* pane : {first_pane, second_pane}) {
        for (int side = 0; side < 2; ++side) {
            const mokq_ImageMatrix* planes = &image_matrices[3 * side];
            if (!pane->createPaneTexture(&planes[0], &planes[1], &planes[2], side))
                return false;
        }
    }
    return true;
}
