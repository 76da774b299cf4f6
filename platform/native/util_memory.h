// Handing memory the heap no longer uses back to the system. In a program
// linked with jemalloc (the application) the release purges its arenas; jemalloc
// itself keeps freed pages for a few seconds for reuse and gives them back
// after, so the two bounds below concern the C library's heap only.
#pragma once

// Sets how the C library's heap keeps freed memory, once per process, so that
// what a large job frees can go back to the system: small blocks are merged
// with their free neighbours when freed (not held apart for reuse, where they
// keep the free end of a thread's heap from shrinking), and the free end of
// a heap is given back above 2 MB (the library otherwise raises that bound
// with the largest block it has mapped, up to 64 MB a heap). The application
// calls it once at start-up, before its threads allocate; the calls after
// the first change nothing (a program that never made the first, such as a
// test, gets the bounds at its first release). Any thread may call it.
void util_bound_free_memory();

// From now on the free end of a heap stays with the process until a release
// (below) hands it back: a job that frees a large set of objects leaves their
// pages to the next one that makes as many (loads of one book after another
// then write into pages already there instead of faulting fresh ones in), and
// whoever calls this decides when the pages go back (once the process has been
// quiet for a while). Implies the bounds of util_bound_free_memory otherwise.
// Any thread may call it; the calls after the first change nothing.
void util_hold_free_memory();

// Returns the free pages inside every thread's heap to the system. A large
// job that has ended otherwise leaves the process as large as it was at its
// peak; call this once such a job's objects are gone. Sets the bounds of
// util_bound_free_memory first. Any thread may call it.
void util_release_free_memory();

// Holds off transparent huge pages for the whole process until
// util_allow_huge_pages. The heap asks for huge pages (2 MiB, one fault for
// each) for all its memory, which pays off in a large job; at start-up, where
// the process touches a little of several such ranges, each would be made
// resident whole, several megabytes that are never used. Call it first thing
// at start-up; it changes nothing where the system has no such control.
void util_defer_huge_pages();

// Lets memory touched from now on come in huge pages again (the pages already
// there stay as they are). Any thread may call it.
void util_allow_huge_pages();

// In a program linked with jemalloc, pages freed from now on go back to the
// system at once, until util_keep_freed_pages: at start-up, where passing
// work (configuration files parsed, the first window's layout) frees pages
// that the few allocations after it never reuse, jemalloc's keeping them for
// ten seconds only adds to the peak. Nothing elsewhere. Any thread may call
// it; returns true when the heap took the setting.
bool util_return_freed_pages_at_once();

// Lets the heap keep freed pages for reuse again, as configured (undoes
// util_return_freed_pages_at_once). Any thread may call it.
void util_keep_freed_pages();

// In a program linked with jemalloc, pages freed from now on stay with the
// process until the matching util_end_holding_freed_pages, none given back by
// the heap's timer meanwhile: a long job that frees objects and makes others
// as it goes (a phone copy of a million cards runs for a minute) then writes
// into the pages it freed, instead of the heap giving them back after a few
// seconds and faulting fresh ones in again (each a huge page the system zeroes
// first). Holds nest; when the last one ends, the heap keeps freed pages as it
// did before the first (or as the calls above set meanwhile), and what it
// holds goes back over its usual delay. Nothing elsewhere. Any thread may call
// them.
void util_hold_freed_pages();
void util_end_holding_freed_pages();
