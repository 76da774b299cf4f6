// LeakSanitizer's suppressions for every test program. minizip allocates an
// entry's central-directory record when it opens the entry and frees it when
// the entry closes; when writing the entry's local header fails (a full
// disk), the open fails with the record kept and no call can free it. The
// export tests fill a disk on purpose, so that record is dropped from the
// reports; any other leak is still reported. Only a LeakSanitizer build
// calls this.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:zipOpenNewFileInZip4_64\n";
}
