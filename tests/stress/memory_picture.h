#pragma once

// What the resident set of this process is made of, from /proc/self/smaps
// and /proc/self/task, for the stress programs' reports. Linux and glibc
// only; 0 where /proc cannot be read.

// std
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// POSIX
#include <dirent.h>
#include <malloc.h>

namespace stress_test {

struct MemoryPicture {
    // Resident KiB by kind of mapping.
    long heap = 0;          // the main arena, [heap]
    long arenas = 0;        // anonymous mappings on a 64 MiB boundary: the other malloc arenas
    long stacks = 0;        // anonymous 8 MiB mappings behind a guard page: thread stacks
    long anon_other = 0;    // other anonymous mappings: blocks malloc maps on their own, driver storage
    long shared = 0;        // shared memory (SysV, /dev/shm, memfd, deleted files)
    long gl_code = 0;       // the GL driver's files (Mesa, LLVM)
    long libraries = 0;     // other shared objects
    long other_files = 0;   // fonts, caches, locale and other mapped files
    long anonymous = 0;     // the Anonymous lines summed: private pages no file backs
    long rss = 0;           // all of it
    int threads = 0;
    // malloc's own count in bytes: blocks handed out (in arenas and mapped
    // alone; blocks in the threads' caches count as handed out), and free
    // bytes it keeps in its arenas.
    size_t malloc_used = 0;
    size_t malloc_free = 0;
    std::map<std::string, int> thread_names;  // name -> threads with it

    // One line: the kinds in MiB, then the threads by name.
    std::string line() const
    {
        char text[512];
        std::snprintf(text, sizeof text,
                      "rss %.1f MiB = heap %.1f + arenas %.1f + stacks %.1f + other anonymous %.1f + shared %.1f"
                      " + GL code %.1f + libraries %.1f + other files %.1f (anonymous %.1f); malloc in use %.1f,"
                      " free %.1f; %d threads:",
                      rss / 1024.0, heap / 1024.0, arenas / 1024.0, stacks / 1024.0, anon_other / 1024.0,
                      shared / 1024.0, gl_code / 1024.0, libraries / 1024.0, other_files / 1024.0,
                      anonymous / 1024.0, malloc_used / 1048576.0, malloc_free / 1048576.0, threads);
        std::string out = text;
        for (const auto& entry : thread_names)
            out += " " + entry.first + " x" + std::to_string(entry.second);
        return out;
    }
};

inline MemoryPicture takeMemoryPicture()
{
    MemoryPicture picture;
    if (FILE* f = std::fopen("/proc/self/smaps", "r")) {
        char row[4096];
        unsigned long start = 0, end = 0;
        unsigned long previous_end = 0;
        bool previous_guard = false;  // the mapping before was a ---p page or so
        bool guarded = false;
        std::string path;
        long* kind = nullptr;
        while (std::fgets(row, sizeof row, f)) {
            unsigned long a = 0, b = 0;
            char perms[8] = {0};
            int name_at = 0;
            if (std::sscanf(row, "%lx-%lx %7s %*s %*s %*s %n", &a, &b, perms, &name_at) == 3 && name_at > 0) {
                guarded = previous_guard && previous_end == a;
                previous_guard = std::strcmp(perms, "---p") == 0;
                previous_end = b;
                start = a;
                end = b;
                path = row + name_at;
                while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
                    path.pop_back();
                const unsigned long size = end - start;
                if (path == "[heap]")
                    kind = &picture.heap;
                else if (path.empty() && start % (64ul << 20) == 0)
                    kind = &picture.arenas;
                else if (path.empty() && guarded && size >= (8ul << 20) - 8192 && size <= (8ul << 20) + 8192)
                    kind = &picture.stacks;
                else if (path.empty() || path[0] == '[')
                    kind = &picture.anon_other;
                else if (path.find("SYSV") != std::string::npos || path.find("/dev/shm") == 0
                         || path.find("memfd:") == 0 || path.find("(deleted)") != std::string::npos
                         || path.find("/drm") == 0)
                    kind = &picture.shared;
                else if (path.find("dri") != std::string::npos || path.find("LLVM") != std::string::npos
                         || path.find("gallium") != std::string::npos || path.find("libGL") != std::string::npos
                         || path.find("glapi") != std::string::npos)
                    kind = &picture.gl_code;
                else if (path.find(".so") != std::string::npos)
                    kind = &picture.libraries;
                else
                    kind = &picture.other_files;
                continue;
            }
            long kib = 0;
            if (std::sscanf(row, "Rss: %ld kB", &kib) == 1) {
                picture.rss += kib;
                if (kind)
                    *kind += kib;
            } else if (std::sscanf(row, "Anonymous: %ld kB", &kib) == 1) {
                picture.anonymous += kib;
            }
        }
        std::fclose(f);
    }
    const struct mallinfo2 info = mallinfo2();
    picture.malloc_used = info.uordblks + info.hblkhd;
    picture.malloc_free = info.fordblks;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            ++picture.threads;
            const std::string file = std::string("/proc/self/task/") + entry->d_name + "/comm";
            std::string name = "?";
            if (FILE* f = std::fopen(file.c_str(), "r")) {
                char text[64] = {0};
                if (std::fgets(text, sizeof text, f)) {
                    name = text;
                    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                        name.pop_back();
                    // Numbered workers count as one name.
                    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
                        name.pop_back();
                }
                std::fclose(f);
            }
            ++picture.thread_names[name];
        }
        closedir(tasks);
    }
    return picture;
}

} // namespace stress_test
