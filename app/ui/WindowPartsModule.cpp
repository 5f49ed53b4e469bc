// The window parts live in a module of ours (pyralo2-window-parts.so) that the
// program loads the first time one is needed, so the libraries only they use
// (the chart, printing, CUPS, the meter's network link, the certificate's zip
// and XML) are not loaded and bound at every start. The module is looked for
// beside the program (a build tree), then in the installation's program
// library folder (/usr/lib/pyralo2 for /usr/bin/PYRALO2); never through the
// search path or the environment, so nothing a user sets can make the program
// load other code.
#include "WindowPartsModule.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef PYRALO_PARTS_FROM_BINDIR
#error "PYRALO_PARTS_FROM_BINDIR must come from the build (the installation's layout)"
#endif

namespace pyralo {

namespace {

constexpr char ModuleName[] = "pyralo2-window-parts.so";
constexpr char EntryName[] = "pyralo_window_parts";
constexpr char InstalledFolder[] = PYRALO_PARTS_FROM_BINDIR;

// This program's own folder, then the installation's library folder beside it.
std::vector<std::string> ModuleFolders() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/'));
    std::string installed = folder;
    std::string_view relative = InstalledFolder;
    while (relative.starts_with("../")) {
        const size_t slash = installed.rfind('/');
        installed.erase(slash == std::string::npos ? 0 : slash);
        relative.remove_prefix(3);
    }
    return {folder + '/', installed + '/' + std::string(relative) + '/'};
}

IWindowParts& LoadParts() {
    std::string problems;
    for (const std::string& folder : ModuleFolders()) {
        const std::string path = folder + ModuleName;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // Bound at once: a module that does not fit this program fails here, with
        // the loader's reason, not at some later click.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            problems += std::string("\n") + ::dlerror();
            continue;
        }
        using TEntry = IWindowParts* (*)();
        auto entry = reinterpret_cast<TEntry>(::dlsym(module, EntryName));
        if (IWindowParts* parts = entry ? entry() : nullptr)
            return *parts; // kept loaded until the program ends
        problems += "\n" + path + ": no window parts in it";
        ::dlclose(module);
    }
    throw std::runtime_error(
        QStringLiteral(
            "A part of the program (%1) is missing or damaged; install the program again.%2")
            .arg(QString::fromLatin1(ModuleName), QString::fromLocal8Bit(problems.c_str()))
            .toStdString());
}

} // namespace

IWindowParts& ProgramWindowParts() {
    // Tried again after a failure, so the error is told each time it matters.
    static IWindowParts* parts = nullptr;
    if (!parts)
        parts = &LoadParts();
    return *parts;
}

} // namespace pyralo
