#pragma once
// Process-wide resources a long-running server looks after: open-file descriptors and freed heap memory,
// and the memory the process holds.
#include <cstdint>

namespace velmora::runtime {

// Raises the soft limit on open files to the hard limit; returns the soft limit now in force
// (UINT64_MAX when unlimited).
std::uint64_t raise_descriptor_limit();

// Hands heap memory that is free again back to the system (all allocator arenas).
void release_free_memory();

// Caps the allocator at two arenas: the main thread's and one that every other thread shares. For a
// server that sits idle most of the time; call before starting threads.
void share_allocator_arenas();

// Bytes of memory the process has resident now (0 when the system does not tell).
std::uint64_t resident_bytes();

}  // namespace velmora::runtime
