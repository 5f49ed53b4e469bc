// One line saying what an event was, for the history list and `history`.
#pragma once

#include "RecordEvent.h"

namespace pyralo {

QString EventSummary(const TRecordEvent& event);

} // namespace pyralo
