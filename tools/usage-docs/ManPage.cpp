/*
 * Builds two manual pages as strings of man macros, appended in the order in which they are read.
 * CliManPage lays out the parsed usage text, while ProgramManPage lays out an options table; the
 * header, the paragraph helpers and the files section are shared. Body text is escaped on its way
 * in, but tags are taken as finished roff with their font escapes, so whoever builds a tag must
 * escape its variable parts first.
 */
#include "ManPage.h"

#include "Roff.h"

#include <cctype>

namespace pyralo::usage {

namespace {

constexpr std::string_view ExitStatusNote = "Exit status:";

// The .TH arguments are title, manual section, date, source and manual name. Quotes hold together
// those that contain blanks; the title has none around it and must be a single word.
std::string header(std::string_view name, const TManPageInfo& info) {
    return ".TH " + RoffText(name) + " 1 \"" + info.Date + "\" \"pyralo2 " +
           RoffText(info.Version) + "\" \"User Commands\"\n";
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string capitalised(std::string text) {
    if (!text.empty())
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text;
}

// The text must be one line: RoffText guards only its first character, so a later line starting
// with a dot would be read as a request.
std::string paragraph(std::string_view text) {
    return ".PP\n" + RoffText(text) + "\n";
}

// .TP takes the next input line as the tag and what follows as the body, so a tag must not contain
// a line break.
std::string taggedParagraph(const std::string& tag, std::string_view body) {
    return ".TP\n" + tag + "\n" + RoffText(body) + "\n";
}

// Fixed paths are written here as finished roff; the folders from info pass through RoffText
// because they may hold '-' or a backslash. Those folders come without a slash at the end, as one
// is added here.
std::string sharedFiles(const TManPageInfo& info) {
    std::string out = ".SH FILES\n";
    out += taggedParagraph(
        "\\fI/etc/pyralo/PYRALO.ini\\fR",
        "The administrator's settings: the service level (section [Service], key Level) "
        "and the instrument's guard values (section [Instrument]). They count only while "
        "the file and its folder belong to root and nobody else may write them.");
    out += taggedParagraph("\\fI/etc/pyralo/Agilent.ini\\fR",
                           "The reference multimeters the calibration station may use.");
    out += taggedParagraph(
        "\\fI~/.config/PYRALO/PYRALO.ini\\fR",
        "Each user's own settings (window places, colours, folders); it grants nothing.");
    out += taggedParagraph(
        "\\fI" + RoffText(info.DataDir) + "/ZU16CalibrationCertificateTemplate.xlsx\\fR",
        "The calibration certificate's template; one beside the program is used first.");
    out += taggedParagraph(
        "\\fI" + RoffText(info.RulesDir) + "/60-pyralo.rules\\fR",
        "The udev rules that give the logged-in user the voltage generator and shorten "
        "the cable's latency.");
    out += taggedParagraph("\\fI" + RoffText(info.DocDir) + "/examples/\\fR",
                           "Commented examples of both files in /etc/pyralo.");
    return out;
}

} // namespace

std::string CliManPage(const TUsageText& usage, const TManPageInfo& info) {
    std::string out = header("PYRALO2-CLI", info);
    out += ".SH NAME\npyralo2\\-cli \\- the PYRALO instrument and its calibration station from the "
           "command line\n";
    out += ".SH SYNOPSIS\n";
    // Without .br roff would fill all the forms into one running paragraph.
    for (const std::string& form : usage.Synopsis)
        out += RoffSynopsis(form) + "\n.br\n";
    out += ".SH DESCRIPTION\n";
    out += paragraph(
        "pyralo2-cli reaches every feature of the PYRALO2 program from scripts, over the same "
        "code: the instrument's identity, clock and calibration factors, downloads and their "
        "export, the analog sensor table, comparisons, firmware updates, and the calibration "
        "station with its reference multimeter, voltage generator and certificate.");
    std::string exitStatus;
    // The exit status note is held back for its own heading further down; the others keep their
    // order. The extra 1 skips the blank after the colon, so "Exit status: 0 on success" leaves "0
    // on success". The note needs at least one character after the colon, or substr throws.
    for (const std::string& note : usage.Notes) {
        if (note.starts_with(ExitStatusNote))
            exitStatus = note.substr(ExitStatusNote.size() + 1);
        else
            out += paragraph(note);
    }
    bool sectionOpen = false;
    for (const TUsageSection& section : usage.Sections) {
        // A subsection needs a section above it, so the first title gets .SH whatever it is. The
        // titles options, commands and clock, in that order, give the headings OPTIONS and
        // COMMANDS and then the subsection Clock.
        if (section.Title == "options" || section.Title == "commands" || !sectionOpen) {
            out += ".SH " + RoffText(upper(section.Title)) + "\n";
            sectionOpen = true;
        } else {
            out += ".SS " + RoffText(capitalised(section.Title)) + "\n";
        }
        for (const TUsageEntry& entry : section.Entries) {
            // A synopsis of several lines is joined with blanks, because the tag has to fit on one
            // line.
            std::string tag;
            for (const std::string& line : entry.Synopsis)
                tag += (tag.empty() ? "" : " ") + RoffSynopsis(line);
            out += taggedParagraph(tag, entry.Description);
        }
    }
    if (!exitStatus.empty())
        out += ".SH \"EXIT STATUS\"\n" + RoffText(exitStatus) + "\n";
    out += ".SH ENVIRONMENT\n";
    // In these tags the font escape ends at the B; the variable's name starts with the letter
    // after it.
    out += taggedParagraph(
        "\\fBPYRALO_EXTRA_CABLES\\fR",
        "Further device paths, separated by ':', to treat as the instrument's cable (a "
        "simulator's pseudo-terminal, for example).");
    out += taggedParagraph(
        "\\fBPYRALO_GENERATOR\\fR",
        "unix:PATH points the generator commands and calibrate at a simulated generator "
        "instead of the USB device.");
    out += taggedParagraph("\\fBPYRALO_CONFIG_DIR\\fR",
                           "Moves the user's own settings folder; it grants nothing.");
    out += taggedParagraph(
        "\\fBQT_LOGGING_RULES\\fR",
        "pyralo.link.debug=true hex-dumps the traffic with the instrument on standard "
        "error, guard values masked.");
    out += sharedFiles(info);
    out += ".SH \"SEE ALSO\"\n\\fBPYRALO2\\fR(1)\n";
    return out;
}

// The description must not be null, since it is turned into a string_view. Options appear in the
// order of the table.
std::string ProgramManPage(std::span<const TProgramOption> options, const char* description,
                           const TManPageInfo& info) {
    std::string out = header("PYRALO2", info);
    out += ".SH NAME\nPYRALO2 \\- " + RoffText(description) + "\n";
    out += ".SH SYNOPSIS\n\\fBPYRALO2\\fR [\\fIOPTION\\fR]...\n";
    out += ".SH DESCRIPTION\n";
    out += paragraph(
        "PYRALO2 is the desktop service and data tool for the PYRALO, a logging instrument for "
        "radiation sensors. It connects to the instrument over its USB serial cable, reads its "
        "identity and sets its clock, downloads, plots and exports its registrations, maintains "
        "its analog sensor table, reports sensor comparisons, calibrates its analog input and "
        "updates its firmware.");
    out += paragraph(
        "The instrument's cable (USB 0403:6015) is found and followed by itself; its serial "
        "device belongs to the dialout group. Every feature is also reachable from scripts "
        "through pyralo2-cli(1).");
    out += ".SH OPTIONS\n";
    // Help and version are written by hand, so a table that listed them too would show them twice.
    out += taggedParagraph("\\fB\\-h\\fR, \\fB\\-\\-help\\fR", "Show the options and quit.");
    out += taggedParagraph("\\fB\\-v\\fR, \\fB\\-\\-version\\fR", "Show the version and quit.");
    for (const TProgramOption& option : options) {
        // The dashes are added here, so the table holds bare names: "port" becomes \fB\-\-port\fR.
        // A null ValueName marks an option without a value, and its tag ends after the name.
        std::string tag = "\\fB\\-\\-" + RoffText(option.Name) + "\\fR";
        if (option.ValueName)
            tag += " \\fI" + RoffText(option.ValueName) + "\\fR";
        out += taggedParagraph(tag, option.Description);
    }
    out += sharedFiles(info);
    out += ".SH \"SEE ALSO\"\n\\fBpyralo2\\-cli\\fR(1)\n";
    return out;
}

} // namespace pyralo::usage
