// ThreadSanitizer's suppressions for every test program. Qt paints large
// images on the worker threads of its global thread pool (the window's
// backing store at its first show, the file dialog's directory reader),
// and Qt itself is not built with ThreadSanitizer: the synchronisation
// between those threads happens inside Qt where the sanitizer cannot see
// it, so their hand-overs read as races. Reports with a frame in Qt's
// libraries are dropped; a race between accesses of our own code is still
// reported, and programs without Qt have nothing to drop. GLib, under Qt's
// event loop and its D-Bus thread (the network state's backend), is not
// built with it either: the calls it and GIO make into the C library (an event
// file descriptor handed between threads, the D-Bus messages GIO's worker
// thread sends for the keyring's calls, GObject's type locks, libsecret's
// calls into them) are not checked. Only a
// ThreadSanitizer build calls this.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libsecret-1.so\n";
}
