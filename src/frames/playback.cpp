// Playing the sequence: the frame player keeps time and asks for frames;
// they come from the frame cache, which the pipeline fills ahead of the
// frame shown in the direction of play with the frames it can decode by
// their time. A frame neither decoded nor decoding when its time comes is
// skipped, never decoded then. The player's clock starts once the first
// frames ahead are in the cache (at most kPreRollMs after the start): the
// first decodes, the video readers' seeks among them, come before any
// frame is due. Charts and tables follow through
// the frame pacer while playing, and catch up when playback stops.

// std
#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
// glibc
#include <malloc.h>
#endif

// Qt
#include <QLabel>
#include <QProgressBar>

// Local
#include "cache_strip.h"
#include "frame_cache.h"
#include "frame_player.h"
#include "frame_source.h"
#include "scope_table.h"
#include "frame_pacer.h"
#include "scope_window.h"

namespace {

// Rate of a sequence without one of its own.
constexpr double kDefaultRate = 24;

// Longest wait, ms, from the start of playback for the first frames ahead
// before the clock starts anyway.
constexpr qint64 kPreRollMs = 500;

} // namespace

void scope_window::on_action_frame_play_triggered()
{
    if (playing())
        stopPlayback();
    else
        startPlayback(+1);
}

void scope_window::on_action_frame_play_backwards_triggered()
{
    if (playing() && player->direction() < 0)
        stopPlayback();
    else
        startPlayback(-1);
}

double scope_window::playbackRate() const
{
    const int option = properties->playRate.getInteger();
    if (option > 0)
        return option;
    for (const auto& source : sequence_sources)
        if (source && source->frameRate() > 0)
            return source->frameRate();
    return kDefaultRate;
}

void scope_window::startPlayback(int direction)
{
    if (!hasImageSet() || dual_set->getFilesSize() < 2)
        return;
#ifdef __GLIBC__
    // Blocks of a MiB and more (decoder pictures, rows of frames, which
    // come and go on many threads while playing) from the kernel, back to
    // it when freed, rather than kept in malloc's arenas once a large
    // block freed raised the threshold.
    static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)fixed_threshold;
#endif
    applyCacheBudget();
    frames->keepRequested(true);
    frame_info->setInterval(frame_pacer::kPlayingIntervalMs);
    player->setPreRoll(kPreRollMs);
    prefetch_run.clear();
    player->start(dual_set->current_frame, dual_set->getFilesSize(), direction,
                  playbackRate(), properties->playLoop.getBool());
    updatePlaybackStatus();
}

void scope_window::stopPlayback()
{
    player->stop();
}

bool scope_window::playing() const
{
    return player && player->playing();
}

void scope_window::playbackWantsFrame(int index)
{
    if (!hasImageSet()) {
        stopPlayback();
        return;
    }
    if (index == dual_set->current_frame && !load_waiting) {
        // On screen already (the frame playback starts from).
        player->frameShown(index);
        prefetchAhead();
        return;
    }
    frame_pipeline::Source source;
    if (!frameSourceAt(index, &source)) {
        stopPlayback();
        return;
    }
    // Frames whose time passed are of no use any more: the read-ahead goes
    // on from the frame asked for, shown or skipped.
    if (!frames->holds(source)) {
        prefetchAhead();
        return;
    }
    if (!dual_set->SetCurrentFrame(index))
        return;
    travel = player->direction();
    prefetchAhead();
    loadCurrentFrame();
}

// Playback ended or was stopped: the data views catch up with the frame shown.
void scope_window::playbackStopped()
{
    frames->keepRequested(false);
    frames->prefetch({}, false);
    prefetch_run.clear();
    frame_info->setInterval(frame_pacer::kIntervalMs);
    updatePlaybackStatus();
    updateCacheStrip();
    if (frame_info->due())
        frame_info->flush();
}

// Frames after the first that the pre-roll waits for: those the prefetch
// decodes at once, at most the frames due within the pre-roll's bound and
// `ahead` (the frames read ahead).
int scope_window::preRollFrames(int ahead) const
{
    bool video = false;
    for (const auto& source : sequence_sources)
        video = video || (source && source->isVideo());
    const int due_in_bound = (int)std::ceil(player->rate() * kPreRollMs / 1000.0);
    return std::max(0, std::min({frame_pipeline::prefetchSlots(video), due_in_bound, ahead}));
}

// While pre-rolling: the clock starts once the first frames ahead are
// decoded (or failed, which the request for them shows).
void scope_window::playbackFrameCached()
{
    if (!player->preRolling())
        return;
    // The run starts at step 1 until the clock starts. Frames due within a
    // decode's lead are held besides: a decode started once the clock runs
    // ends before the frame after them is due.
    const int by_lead = (int)std::ceil((double)frames->decodeLeadMs() * player->rate() / 1000.0);
    const int wanted = std::min((int)prefetch_run.size(), std::max(preRollFrames((int)prefetch_run.size()), by_lead));
    for (int k = 0; k < wanted; ++k)
        if (!frames->decodedAhead(prefetch_run[k]))
            return;
    player->startClock();
    // The frames ahead get their times.
    prefetchAhead();
}

void scope_window::prefetchAhead()
{
    if (!player->playing())
        return;
    const int frames_in_set = dual_set->getFilesSize();
    // About a second ahead, and beyond the frames due before a decode
    // started now ends, within half the budget (the budget bounds the
    // frames decoding at once besides).
    const size_t frame_bytes = std::max<size_t>(1, 2 * 6 * (size_t)image_matrices[0].Count());
    const qint64 fit = cache->options().budgetBytes() / 2 / (qint64)frame_bytes;
    const qint64 past_lead = frames->decodeLeadMs() * (qint64)player->rate() / 1000
                             + frame_pipeline::prefetchSlots(false);
    const int ahead = (int)std::min<qint64>(
        std::min<qint64>(frames_in_set - 1, fit),
        std::max<qint64>({(qint64)cache->options().read_ahead, (qint64)playbackRate(), past_lead}));
    // The run of the call before goes on: its frames asked for leave it,
    // only the frames entering it are named anew, and all get their times.
    std::vector<frame_pipeline::Source>& run = prefetch_run;
    const int first = std::max(0, player->askedStep()) + 1;
    if (run.empty() || first < prefetch_run_first || run.front().set != image_set_serial)
        run.clear();
    else
        run.erase(run.begin(), run.begin() + std::min<ptrdiff_t>((ptrdiff_t)run.size(), first - prefetch_run_first));
    prefetch_run_first = first;
    if ((int)run.size() > ahead)
        run.resize(std::max(0, ahead));
    for (int k = (int)run.size(); k < ahead; ++k) {
        const int n = player->frameAtStep(first + k);
        if (n < 0)
            break;
        frame_pipeline::Source source;
        if (!frameSourceAt(n, &source))
            break;
        run.push_back(std::move(source));
    }
    // The player's times in the pipeline's clock.
    const qint64 offset = frames->clock() - player->clockNow();
    for (size_t k = 0; k < run.size(); ++k) {
        const qint64 due = player->dueAt(first + (int)k);
        run[k].due_ms = due < 0 ? -1 : due + offset;
    }
    frames->prefetch(run, false);
    // The next frame waits read ahead (its planes shared from the cache),
    // so that its request is answered at once when its time comes.
    if (!run.empty() && frames->holds(run.front()))
        frames->readAhead(run.front(), false);
    if (player->preRolling())
        playbackFrameCached();
}

void scope_window::updatePlaybackStatus()
{
    if (!play_label)
        return;
    if (!player || (!player->playing() && player->shown() == 0)) {
        play_label->clear();
        return;
    }
    play_label->setText(lookupLabel(QStringLiteral("Status"), QStringLiteral("Playing"))
                            .arg(QString::number(player->reachedRate(), 'f', 1))
                            .arg(player->skipped()));
}

void scope_window::updateCacheStrip()
{
    if (!cache_bar)
        return;
    if (!hasImageSet() || cache->set() != image_set_serial) {
        cache_bar->setRanges(0, {});
        return;
    }
    cache_bar->setRanges(dual_set->getFilesSize(), cache->ranges());
    table->markCachedFrames();
}

void scope_window::applyCacheBudget()
{
    frame_cache_options options = cache->options();
    options.budget_mib = properties->cacheBudget.getInteger();
    cache->setOptions(options);
}
