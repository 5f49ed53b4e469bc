// The entry of the window parts' module (WindowPartsModule.cpp loads it).
#include "WindowParts.h"

extern "C" __attribute__((visibility("default"))) pyralo::IWindowParts* pyralo_window_parts() {
    return &pyralo::LinkedWindowParts();
}
