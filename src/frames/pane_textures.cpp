// Textures of the image panes, built from the planes of the current frame.
// The panes share one GL context group: first_pane's set holds each side
// once and the other panes borrow its names (the index pane only side 0 in
// colour). Without sharing every pane makes its own textures.

// Qt
#include <QGLContext>
#include <QPointer>
#include <qopengl.h>

// Local
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_window.h"
#include "texture_uploader.h"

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

// The bound texture of (channel, side) has immutable storage (made by the
// uploader), which takes no other size or format: a new name, bound, takes
// its place. False when it was not immutable or no name could be made.
bool freshIfImmutable(mokq_PaneTexture* set, int channel, int side, GLint filter)
{
    if (!boundTextureImmutable_MI() || set->borrowed)
        return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return false;
    set->replaceName(channel, side, name);
    set->setValid(channel, side, false);
    bindImageTexture(name, filter);
    return true;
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
    bool made = createFreeTexture_MI(red, green, blue, texture_channel, depth);
    if (!made && freshIfImmutable(&pane_texture, texture_channel, side, textureFilter(owner)))
        made = createFreeTexture_MI(red, green, blue, texture_channel, depth);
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
    bool made = uploadTexels_MI(texels);
    if (!made && freshIfImmutable(&pane_texture, texels.channel, side, textureFilter(owner)))
        made = uploadTexels_MI(texels);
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

namespace {

// Texels of a side above this many bytes go to the uploader even where the
// pane has storage of their size: filling them here would hold the GUI
// thread for tens of milliseconds. A 4K 16-bit side stays under it.
constexpr size_t kInPlaceBytes = size_t(128) << 20;

// Takes the uploader's texture of (channel, side) into `pane`'s own set
// (its context current) when it fits `planes`; the name there before goes
// to *given_back with its storage (deleted when it has none). False when
// there is none that fits.
bool adoptTexture(scope_pane* pane, const std::vector<texture_uploader::TexturePtr>& made, int side, int channel,
                  const mokq_ImageMatrix* planes, GLint filter, std::vector<texture_uploader::Spare>* given_back)
{
    const QOpenGLContext* group = pane->context() ? pane->context()->contextHandle() : nullptr;
    for (const texture_uploader::TexturePtr& texture : made) {
        if (texture->side != side || texture->channel != channel || texture->width != planes->columns
            || texture->height != planes->rows || !texture->sharedWith(group))
            continue;
        const GLuint name = texture->take();
        if (name == 0)
            return false;
        texture_uploader::Spare before;
        before.name = pane->pane_texture.swapName(channel, side, name);
        if (before.name != 0) {
            if (textureStorage_MI(before.name, &before.width, &before.height, &before.eight_bit))
                given_back->push_back(before);
            else
                glDeleteTextures(1, &before.name);
        }
        bindImageTexture(name, filter);
        return true;
    }
    return false;
}

} // namespace

void scope_window::prepareTextureUploader()
{
    QGLContext* context = first_pane->context();
    const bool wanted = texture_uploads && sharesTextures(this) && context && context->isValid()
                        && context->contextHandle();
    // Textures made for a context that is gone belong to no pane's group.
    if (uploader && (!context || uploader->shareContext() != context->contextHandle()))
        uploader.reset();
    // A context no uploader could share with is not tried again.
    static QPointer<QOpenGLContext> refused;
    if (wanted && !uploader && refused != context->contextHandle()) {
        first_pane->makeCurrent();
        uploader = texture_uploader::create(context->contextHandle());
        if (!uploader)
            refused = context->contextHandle();
    }
    if (!wanted || !uploader) {
        frames->setUploader(nullptr, nullptr);
        return;
    }
    frames->setUploader(uploader, [this](int side, int channel, int width, int height, bool eight_bit) {
        const size_t bytes = (size_t)width * height * 4 * (eight_bit ? 1 : 2);
        mokq_PaneTexture& set = first_pane->pane_texture;
        if (bytes > kInPlaceBytes || !set.created || !set.isValid(channel, side))
            return false;
        first_pane->makeCurrent();
        int w = 0, h = 0;
        bool eight = false;
        return textureStorage_MI(set.textureName(channel, side), &w, &h, &eight) && w == width && h == height
               && eight == eight_bit;
    });
}

// The textures of a newly loaded frame for all three panes: the uploader's
// where it made them, else from the pipeline's texels where they fit,
// else built from the planes here.
bool scope_window::makeFrameTextures(const mokq_Texels* ready, const std::vector<texture_uploader::TexturePtr>& made_ahead)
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
        const GLint filter = textureFilter(this);
        // Names shown until now, swapped for textures made ahead: the
        // uploader's spares once nothing borrows them.
        std::vector<texture_uploader::Spare> given_back;
        auto adoptOrMake = [&](int side, int channel) {
            return adoptTexture(first_pane, made_ahead, side, channel, sides[side], filter, &given_back)
                   || make(first_pane, side, channel);
        };
        for (int side = 0; side < 2 && made; ++side)
            made = adoptOrMake(side, first_pane->channel);
        // The index pane always shows side 0 in colour.
        if (made && first_pane->channel != Rgb)
            made = adoptOrMake(0, Rgb);
        if (made) {
            second_pane->pane_texture.borrow(first_pane->pane_texture);
            index_pane->pane_texture.borrow(first_pane->pane_texture, Rgb, 0);
        }
        if (made && uploader && !given_back.empty()) {
            // Flushed, so finished before another context of the group
            // samples them; the fence also covers the draws of the names
            // given back.
            uploader->recycle(std::move(given_back), fenceCommands_MI());
        } else {
            // Finished before another context of the group samples them.
            glFlush();
            for (const texture_uploader::Spare& spare : given_back)
                glDeleteTextures(1, &spare.name);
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
