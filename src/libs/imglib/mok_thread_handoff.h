#pragma once

// Marks for a hand-over between threads that goes through Qt's own locks
// (QThreadPool::start before a runnable's run(), waitForDone after it).
// ThreadSanitizer cannot see those locks, which live in uninstrumented Qt,
// and would take what one thread wrote before the hand-over and the other
// read after it for a race. handOver_MI(key) on the giving side and
// takeOver_MI(key) on the taking side, before it reads anything handed
// over, tell it; the key is any address both sides know. Outside
// ThreadSanitizer builds both are empty.

#if defined(__SANITIZE_THREAD__)
#define MOK_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MOK_TSAN_HANDOFF 1
#endif
#endif

#ifdef MOK_TSAN_HANDOFF
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void handOver_MI(const void* key) { __tsan_release(const_cast<void*>(key)); }
inline void takeOver_MI(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
inline void handOver_MI(const void*) {}
inline void takeOver_MI(const void*) {}
#endif
