#include "SqliteLibrary.h"

#include <dlfcn.h>

namespace pyralo {

namespace {

template <typename F> bool resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

TSqliteLibrary* load() {
    void* library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static TSqliteLibrary s;
    const bool all = resolve(library, "sqlite3_open_v2", s.open_v2) &&
                     resolve(library, "sqlite3_close_v2", s.close_v2) &&
                     resolve(library, "sqlite3_busy_timeout", s.busy_timeout) &&
                     resolve(library, "sqlite3_errmsg", s.errmsg) &&
                     resolve(library, "sqlite3_prepare_v2", s.prepare_v2) &&
                     resolve(library, "sqlite3_step", s.step) &&
                     resolve(library, "sqlite3_reset", s.reset) &&
                     resolve(library, "sqlite3_finalize", s.finalize) &&
                     resolve(library, "sqlite3_column_text", s.column_text) &&
                     resolve(library, "sqlite3_bind_text", s.bind_text) &&
                     resolve(library, "sqlite3_bind_null", s.bind_null);
    return all ? &s : nullptr;
}

} // namespace

const TSqliteLibrary* SqliteLibrary() {
    static const TSqliteLibrary* library = load();
    return library;
}

} // namespace pyralo
