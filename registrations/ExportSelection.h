// Which part of the decoded registrations an export writes: all of them, some
// registrations whole, the rows of a time range, or both (the rows of the range
// within the chosen registrations). Worked out once here and handed to every
// writer, so CSV and both workbooks hold exactly the same rows.
#pragma once

#include "FileParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pyralo {

// Instrument time as whole seconds since 1970-01-01 00:00:00 of its own clock
// (no zone): a step's end is a whole second, so comparing these is exact.
using TWallSeconds = int64_t;
TWallSeconds WallSeconds(TDateTime Value);
// "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-ddTHH:mm:ss", read as plain calendar fields
// under every locale and zone; nothing when malformed.
std::optional<TWallSeconds> ParseWallSeconds(const QString& Text);
QString WallSecondsText(TWallSeconds Value);

struct TExportSelection {
    // Positions in the parser's series, from 0; every registration when none.
    std::optional<std::vector<size_t>> Registrations;
    // Rows whose time (the end of their time step) lies in [From, To], both
    // ends included; open at an end not given.
    std::optional<TWallSeconds> From, To;

    bool Whole() const { return !Registrations && !From && !To; }
};

// One registration's share of an export: time steps FirstStep ..
// FirstStep + StepCount - 1. A whole registration without steps is a piece of
// no steps (its header and headings are still written).
struct TExportPiece {
    const TMeasurementSerie* Serie = nullptr;
    size_t Registration = 0; // position in the parser's series
    size_t FirstStep = 0;
    size_t StepCount = 0;
};

// The pieces in the parser's order. A time range keeps only registrations with
// at least one row inside it. A registration position past the end, a range
// that ends before it starts, or a selection that holds no registration at all
// is an EExportError: nothing is written then.
std::vector<TExportPiece> SelectExportPieces(const TParser& Parser,
                                             const TExportSelection& Selection);

} // namespace pyralo
