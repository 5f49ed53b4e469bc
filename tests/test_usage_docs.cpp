// The manual pages and the bash completion made from the usage texts: the text
// is read back whole or refused with the line at fault; the pages are read by
// man itself (groff warnings included); the completion runs in bash.
#include "BashCompletion.h"
#include "CliOptions.h"
#include "ManPage.h"
#include "ProgramOptions.h"
#include "UsageText.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace pyralo::usage;

namespace {

// A small usage text in the client's layout, with each kind of line.
const char* const Fixture = "usage: tool [--port DEVICE] COMMAND\n"
                            "       tool --help\n"
                            "options:\n"
                            "  --port DEVICE                the port\n"
                            "  --json                       print JSON\n"
                            "commands:\n"
                            "  clock get                    the clock\n"
                            "  clock set now|YYYY-MM-DD\n"
                            "  firmware check FILE [--json]  check an image;\n"
                            "                               needs no instrument\n"
                            "  calibrate --meter HOST[:PORT] --operator NAME\n"
                            "            [--out FOLDER] [--json]\n"
                            "                               the whole calibration\n"
                            "station:\n"
                            "  generator on|off             switch\n"
                            ".dotted notes start here and go\n"
                            "on to this line.\n"
                            "Exit status: 0 success, 2 usage error.\n";

// Fixed values that the page tests look for again in the rendered text: the version and date as
// they stand, and the folders as the front of longer paths, such as
// /usr/lib/udev/rules.d/60-pyralo.rules.
const TManPageInfo Info{"9.8.7.6", "2026-01-02", "/usr/share/pyralo2", "/usr/share/doc/pyralo2",
                        "/usr/lib/udev/rules.d"};

struct TRun {
    // The exit code from QProcess, followed by the two output streams kept apart, so that a test
    // can ask for an empty Err while it searches Out.
    int Status;
    QString Out;
    QString Err;
};

// Starts the program directly, without a shell, so each argument arrives as written and needs no
// quoting. Both streams are decoded as UTF-8, and the wait lasts at most 30 seconds.
TRun run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    // setProcessEnvironment replaces the whole environment of the child, so the system's own is
    // the base and env is laid over it. With env alone the child would lose PATH and HOME. A key
    // present in both takes the value from env.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        e.insert(key, env.value(key));
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// man or bash opens the file. Binary mode keeps the bytes as given.
void writeFile(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// The page as man shows it (all white space squeezed to single blanks), and
// what groff warned about.
TRun renderPage(const std::string& page) {
    // The folder is removed when dir goes out of scope, so it has to live until man has finished
    // reading the page.
    QTemporaryDir dir;
    const QString path = dir.filePath("page.1");
    writeFile(path, page);
    QProcessEnvironment env;
    // A wide page leaves few places where a line is broken. Squeezing white space mends a break
    // between words, but not a word hyphenated at the end of a line.
    env.insert("MANWIDTH", "300");
    env.insert("LC_ALL", "C.UTF-8");
    // The --warnings option sends groff's complaints to standard error, which is why the tests
    // take an empty Err as the proof of a page without warnings. With -l man reads the given file
    // instead of searching its manual path.
    TRun r = run("man", {"--warnings", "-E", "UTF-8", "-l", path}, env);
    // Bold and underline come as overstrikes when piped: keep the letters.
    r.Out = r.Out.replace(QRegularExpression(QStringLiteral(".\b")), QString())
                .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    return r;
}

} // namespace

TEST(UsageText, IsReadIntoFormsSectionsEntriesAndNotes) {
    const TUsageText u = ParseUsageText(Fixture);
    EXPECT_EQ(u.Synopsis,
              (std::vector<std::string>{"tool [--port DEVICE] COMMAND", "tool --help"}));
    ASSERT_EQ(u.Sections.size(), 3u);
    EXPECT_EQ(u.Sections[0].Title, "options");
    EXPECT_EQ(u.Sections[1].Title, "commands");
    EXPECT_EQ(u.Sections[2].Title, "station");
    const auto& commands = u.Sections[1].Entries;
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[1].Synopsis, (std::vector<std::string>{"clock set now|YYYY-MM-DD"}));
    EXPECT_EQ(commands[1].Description, "");
    EXPECT_EQ(commands[2].Synopsis, (std::vector<std::string>{"firmware check FILE [--json]"}));
    // The fixture breaks this description after the semicolon; the deeply indented second line is
    // joined to it with a single blank.
    EXPECT_EQ(commands[2].Description, "check an image; needs no instrument");
    // The line indented by twelve blanks continues the synopsis and stays an element of its own,
    // while the deeper line after it is the description. So one entry takes three lines of the
    // fixture.
    EXPECT_EQ(commands[3].Synopsis,
              (std::vector<std::string>{"calibrate --meter HOST[:PORT] --operator NAME",
                                        "[--out FOLDER] [--json]"}));
    EXPECT_EQ(commands[3].Description, "the whole calibration");
    EXPECT_EQ(u.Notes, (std::vector<std::string>{".dotted notes start here and go on to this line.",
                                                 "Exit status: 0 success, 2 usage error."}));
}

TEST(UsageText, ALineOutOfLayoutIsRefusedWithItsNumber) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Usage: tool\n", "line 1:"},
        {"usage: tool\ncommands:\n  identity\tshow it\n", "line 3:"},
        {"usage: tool\ncommands:\n  identity  show it \n", "line 3:"},
        {"usage: tool\n  identity  show it\n", "line 2:"},
        {"usage: tool\ncommands:\n  a  first\n                               more\n    b c\n",
         "line 5:"},
        {"usage: tool\ncommands:\n  a  first\nA note.\n  b  second\n", "line 5:"},
        {"usage: tool\n", "line 1:"}, // no header, no entries
    };
    for (const auto& c : cases) {
        try {
            ParseUsageText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EUsageLayout& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
    }
}

TEST(UsageText, TheClientsOwnTextIsReadWhole) {
    const TUsageText u = ParseUsageText(pyralo::cli::USAGE);
    // The table is keyed by the words typed so far; the empty key holds what can follow the
    // program name itself. Looking up a missing key with at() throws and so fails the test.
    const TCompletionTable t = CompletionTable(u);
    for (const char* option : {"--port", "--json", "--help", "--version"})
        EXPECT_TRUE(t.Options.at("").contains(option)) << option;
    for (const char* command : {"identity", "clock", "download", "export", "doctor", "firmware",
                                "calibrate", "certificate", "meter", "generator"})
        EXPECT_TRUE(t.Words.at("").contains(command)) << command;
    // Valued names the options that take an argument, such as --port DEVICE. The completion has to
    // skip that argument when it works out which command has been typed.
    EXPECT_TRUE(t.Valued.contains("--port"));
    EXPECT_TRUE(t.Valued.contains("--out"));
    EXPECT_FALSE(t.Valued.contains("--json"));
}

TEST(BashCompletion, ADescriptionAfterASingleBlankIsRefused) {
    const TUsageText u = ParseUsageText("usage: tool\n"
                                        "commands:\n"
                                        "  firmware check FILE [--json] load and check\n");
    // The parse above must succeed: with a single blank before it, the description still counts as
    // part of the synopsis. The refusal comes from CompletionTable, which would otherwise offer
    // "load" and "and" as words to type.
    EXPECT_THROW(CompletionTable(u), EUsageLayout);
}

TEST(ManPage, ManShowsEveryEntryWithoutWarnings) {
    // Titles in the fixture are lower case; the page is expected to show OPTIONS and COMMANDS in
    // capitals but Station with only its first letter raised.
    const TRun page = renderPage(CliManPage(ParseUsageText(Fixture), Info));
    EXPECT_EQ(page.Status, 0) << page.Err.toStdString();
    EXPECT_TRUE(page.Err.isEmpty()) << page.Err.toStdString();
    for (const char* text :
         {"tool [--port DEVICE] COMMAND", "tool --help", "OPTIONS", "--port DEVICE", "COMMANDS",
          "clock set now|YYYY-MM-DD", "firmware check FILE [--json]",
          "check an image; needs no instrument",
          "calibrate --meter HOST[:PORT] --operator NAME [--out FOLDER] [--json]", "Station",
          "generator on|off", ".dotted notes start here and go on to this line.", "EXIT STATUS",
          "0 success, 2 usage error.",
          "/usr/share/pyralo2/"
          "ZU16CalibrationCertificateTemplate.xlsx",
          "/usr/lib/udev/rules.d/60-pyralo.rules", "9.8.7.6", "2026-01-02"})
        EXPECT_TRUE(page.Out.contains(QString::fromUtf8(text))) << text << "\n"
                                                                << page.Out.toStdString();
    // The note's label turns into the heading EXIT STATUS and its text goes below, so the label
    // must not appear a second time in the body.
    EXPECT_FALSE(page.Out.contains("Exit status:")) << "the exit status is its own section";
}

TEST(ManPage, TheProgramsPageShowsItsOptionsTable) {
    const TRun page =
        renderPage(ProgramManPage(pyralo::ProgramOptions, pyralo::ProgramDescription, Info));
    EXPECT_EQ(page.Status, 0) << page.Err.toStdString();
    EXPECT_TRUE(page.Err.isEmpty()) << page.Err.toStdString();
    EXPECT_TRUE(page.Out.contains("PYRALO2 - Service and data tool for the PYRALO instrument."))
        << page.Out.toStdString();
    // The option and its description may stand on different lines of the page; renderPage has
    // squeezed the break between them to one blank, so they can be searched as one string.
    EXPECT_TRUE(page.Out.contains("--demo-state file State file of the simulated instrument."))
        << page.Out.toStdString();
    EXPECT_TRUE(page.Out.contains("--quit-after-show Quit as soon as the main window is shown."));
}

TEST(ManPage, TextThatRoffWouldTakeAsRequestsOrEscapesIsShownAsWritten) {
    // In roff a line that starts with a dot or an apostrophe is a request, and a backslash starts
    // an escape. Taken as a request, the last line would pull in another file instead of being
    // shown.
    const char* text = "usage: tool\n"
                       "commands:\n"
                       "  a                            it reads C:\\temp and\n"
                       "                               'quoted' words -- as typed\n"
                       ".so /etc/passwd\n";
    const TRun page = renderPage(CliManPage(ParseUsageText(text), Info));
    EXPECT_TRUE(page.Err.isEmpty()) << page.Err.toStdString();
    EXPECT_TRUE(page.Out.contains("it reads C:\\temp and 'quoted' words -- as typed"))
        << page.Out.toStdString();
    EXPECT_TRUE(page.Out.contains(".so /etc/passwd")) << page.Out.toStdString();
}

TEST(BashCompletion, CompletesWordsAndOptionsAfterThePathTyped) {
    QTemporaryDir dir;
    const QString script = dir.filePath("tool");
    // The second argument names the program, and from it comes the function name _tool that the
    // command lines below call.
    writeFile(script, BashCompletion(CompletionTable(ParseUsageText(Fixture)), "tool"));
    const struct {
        const char* words; // the command line, the last word being completed
        const char* want;
    } cases[] = {
        {"tool ''", "clock firmware calibrate generator"},
        {"tool --", "--json --port"},
        {"tool cl", "clock"},
        {"tool clock ''", "get set"},
        {"tool clock set ''", "now"},
        {"tool --port /dev/ttyUSB0 clock ''", "get set"},
        {"tool --port ''", ""},                   // a device: the shell's own file names
        {"tool firmware check image.s19 ''", ""}, // a file, then nothing but options
        {"tool firmware check image.s19 --", "--json"},
        {"tool calibrate --meter host --", "--json --meter --operator --out"},
        {"tool calibrate --out ''", ""},
        {"tool generator ''", "on off"},
    };
    for (const auto& c : cases) {
        // Plays the part of bash at a press of Tab: it loads the script, fills the two variables a
        // completion function reads, and prints the reply. For "tool clock ''" the array has three
        // words, so COMP_CWORD is 2, the empty last word.
        const QString line =
            QStringLiteral(". '%1'; COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                           "_tool; echo \"${COMPREPLY[*]}\"")
                .arg(script, QString::fromUtf8(c.words));
        // The user's start-up files are kept out, since they could print text or define
        // completions of their own.
        const TRun r = run("bash", {"--norc", "--noprofile", "-c", line});
        EXPECT_EQ(r.Status, 0) << c.words << ": " << r.Err.toStdString();
        QStringList got = r.Out.trimmed().split(' ', Qt::SkipEmptyParts);
        QStringList want = QString::fromUtf8(c.want).split(' ', Qt::SkipEmptyParts);
        // Both sides are sorted because the order of the proposals is no part of the check. No
        // proposals at all give two empty lists, which compare equal.
        got.sort();
        want.sort();
        EXPECT_EQ(got.join(' ').toStdString(), want.join(' ').toStdString()) << c.words;
    }
    // bash reads the script whole; `complete` ties the function to the program.
    const TRun registered =
        run("bash", {"--norc", "--noprofile", "-c", ". '" + script + "'; complete -p tool"});
    // The two -o options make bash fall back to its own completion, file names included, when the
    // function proposes nothing. The cases above that expect an empty reply after --port and --out
    // count on this.
    EXPECT_EQ(registered.Out.trimmed(), "complete -o bashdefault -o default -F _tool tool");
}
