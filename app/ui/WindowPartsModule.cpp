// The window parts live in a module of ours (pyralo2-window-parts.so) that the
// program loads the first time one is needed, so the libraries only they use
// (the chart, printing, CUPS, the meter's network link, the certificate's zip
// and XML) are not loaded and bound at every start. The module lies beside the
// program library that holds this code (the build tree's app folder, or
// /usr/lib/pyralo2 when installed) and is looked for there only: never through
// the search path or the environment, so nothing a user sets can make the
// program load other code.
#include "WindowPartsModule.h"

#include "AppPaths.h"

#include <QFileInfo>
#include <QString>

#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace pyralo {

namespace {

constexpr char ModuleName[] = "pyralo2-window-parts.so";
constexpr char EntryName[] = "pyralo_window_parts";

IWindowParts& LoadParts() {
    std::string problems;
    const QString library = LoadedFileOf(ModuleName);
    const std::string path =
        library.isEmpty()
            ? std::string()
            : (QFileInfo(library).absolutePath() + QLatin1Char('/') + QLatin1String(ModuleName))
                  .toStdString();
    if (!path.empty() && ::access(path.c_str(), F_OK) == 0) {
        // Bound at once: a module that does not fit this program fails here, with
        // the loader's reason, not at some later click.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using TEntry = IWindowParts* (*)();
            auto entry = reinterpret_cast<TEntry>(::dlsym(module, EntryName));
            if (IWindowParts* parts = entry ? entry() : nullptr)
                return *parts; // kept loaded until the program ends
            problems = "\n" + path + ": no window parts in it";
            ::dlclose(module);
        } else {
            problems = std::string("\n") + ::dlerror();
        }
    } else if (!path.empty()) {
        problems = "\n" + path + ": not there";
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
