/*
 * Splits the command line into the program's own options and the words of the command, and holds
 * the usage text. Options are recognised only up to the first plain word; that word and all after
 * it are kept unread in Command. The command's own parser or validator judges them later, which is
 * why a flag can mean something to one command and be refused by another. Errors found here are
 * thrown as EUsageError, which RunCli answers with the usage text and exit status 2.
 */
#include "CliOptions.h"

namespace pyralo::cli {

// One string built from adjacent literals, so each printed line needs its own \n; without it two
// lines run together. RunCli writes it to out for --help, with status 0, and to err after a usage
// error, with status 2. The text is not used for parsing: a flag added here has no effect until
// the command's parser accepts it. For download, the flags listed must agree with the ones
// ValidateCliCommand allows, and the rule that --erase without --yes exits 2 is enforced there
// too. The exit statuses in the last line are the values RunCli returns.
const char* const USAGE =
    "usage: pyralo2-cli [--port DEVICE] [--json] COMMAND\n"
    "       pyralo2-cli --help|--version\n"
    "options:\n"
    "  --port DEVICE                the instrument's serial port, e.g. /dev/ttyUSB0;\n"
    "                               without it the instrument's USB cable is found\n"
    "  --json                       print the result as JSON\n"
    "  --help                       print this text\n"
    "  --version                    print the program's version\n"
    "commands:\n"
    "  identity                     serial number, name, versions, calibration date\n"
    "  clock get                    the instrument's clock\n"
    "  clock set now|YYYY-MM-DDTHH:MM:SS\n"
    "  calibration get              calibration date and offset/span per gain\n"
    "  calibration defaults         store offset 0 and span 8388608 for every gain\n"
    "  calibration store FILE       store the offset/span per gain of FILE (the JSON\n"
    "                               of 'calibration get --json'); a span of 0 is refused\n"
    "  memory                       how full the registration memory is, against a\n"
    "                               nominal 64 MiB (the instrument reports no capacity)\n"
    "  download --out FILE [--erase --yes]\n"
    "                               download all registrations into FILE\n"
    "                               (.csv, .xls or .xlsx by its extension), reading the\n"
    "                               instrument's clock against the PC's first; a download\n"
    "                               cut off is kept as a .pyralo file beside FILE.\n"
    "                               --erase keeps the download as a .pyralo file beside\n"
    "                               FILE, syncs it to the disk, reads it back and, only\n"
    "                               when every registration came whole, erases the\n"
    "                               instrument's memory; without --yes it exits 2\n"
    "  export DOWNLOAD.pyralo [DOWNLOAD2.pyralo ...] [--from DATETIME] [--to DATETIME]\n"
    "         [--registration N] [--shift-clock] [--totals hour|day|month]\n"
    "         --out FILE\n"
    "                               export saved downloads, no instrument needed;\n"
    "                               several of one instrument merge into one timeline\n"
    "                               (a registration in two of them is kept once).\n"
    "                               --from/--to keep the rows whose time lies between\n"
    "                               them, both included (DATETIME as YYYY-MM-DD HH:MM:SS\n"
    "                               or YYYY-MM-DDTHH:MM:SS, instrument time);\n"
    "                               --registration N (again for more) keeps\n"
    "                               registration N, counted from 1 as the data\n"
    "                               explorer lists them (several files: by start);\n"
    "                               --shift-clock (one download) moves every time\n"
    "                               onto the PC's clock by the offset read then;\n"
    "                               --totals adds the totals after the registrations\n"
    "  totals DOWNLOAD.pyralo --per hour|day|month [--json] [--out FILE]\n"
    "                               per hour, day or month of the instrument's clock:\n"
    "                               each channel's integral (where its header gives\n"
    "                               an integral unit and time base), the pulse count\n"
    "                               and the share of the period that has data; --out\n"
    "                               writes .csv, .xls or .xlsx by its extension\n"
    "  stats DOWNLOAD.pyralo [DOWNLOAD2.pyralo ...] --from DATETIME --to DATETIME\n"
    "        [--registration N] [--json]\n"
    "                               minimum, mean and maximum of every recorded series\n"
    "                               over the time steps between the two times, as the\n"
    "                               data explorer's cursors A and B give them: the\n"
    "                               steps the times fall in are included, a step only\n"
    "                               partly between them counts whole, the mean weighs\n"
    "                               each step by its length; registrations as export\n"
    "                               takes them\n"
    "  doctor                       check cable, permissions, udev rules, ModemManager,\n"
    "                               meters file, voltage generator,\n"
    "                               service level and guard source\n"
    "  sensors get [--out FILE.xml]\n"
    "                               the analog sensor table, one row per line\n"
    "  sensors put FILE.xml         replace the instrument's sensor table\n"
    "  compare                      the latest comparison as report lines\n"
    "  firmware check FILE [--json]\n"
    "                               load and validate a firmware image (S-record or\n"
    "                               binary); needs no instrument\n"
    "  firmware upload FILE --yes   replace the instrument's firmware with FILE\n"
    "  calibrate --meter HOST[:PORT] --operator NAME [--printer NAME]\n"
    "            [--new-from-factory] [--meter-interval MS] [--meters FILE]\n"
    "            [--out FOLDER] [--json]\n"
    "                               the whole two-cycle calibration, unattended: stores\n"
    "                               the factors, writes the certificate, prints the\n"
    "                               results per gain; progress on standard error.\n"
    "                               The meter's serial and calibration document for\n"
    "                               the certificate come from the meters file;\n"
    "                               the certificate goes to --out, else the window's\n"
    "                               registrations folder. The results JSON is\n"
    "                               written first and kept whatever happens to\n"
    "                               the certificate\n"
    "  certificate RESULTS.json [--printer NAME] [--out FOLDER] [--json]\n"
    "                               make the certificate (.xlsx, .pdf, printout) again\n"
    "                               from the results JSON of a calibration; the files\n"
    "                               go to --out, else beside RESULTS.json; needs no\n"
    "                               instrument\n"
    "station records (no instrument needed; kept in ~/.local/share/PYRALO2/records.sqlite):\n"
    "  history [SERIAL] [--since DATE] [--kind KIND] [--json]\n"
    "                               what happened to the instruments, newest first;\n"
    "                               DATE is YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS in UTC;\n"
    "                               KIND is a kind as printed ('connected', 'download',\n"
    "                               'calibration', ...), given once for each kind shown\n"
    "  drift SERIAL [--json]        offset and span per gain as found and as left at\n"
    "                               each recorded calibration of the instrument\n"
    "  due [--within DAYS] [--json]\n"
    "                               instruments whose calibration runs out within\n"
    "                               DAYS (default 0: already due); the interval is set\n"
    "                               in /etc/pyralo/PYRALO.ini [Records] (default 12 months)\n"
    "  records status [--json]      events kept, not yet pushed, last push, lab database,\n"
    "                               schema versions\n"
    "  records push                 send the events not yet pushed to the lab database\n"
    "                               named in /etc/pyralo/PYRALO.ini [Records] Database\n"
    "calibration station (no instrument needed):\n"
    "  meter list [--meters FILE]   configured multimeters (default /etc/pyralo/Agilent.ini)\n"
    "  meter read --meter HOST[:PORT]  one DC voltage reading, in millivolts\n"
    "  generator list               voltage generators present\n"
    "  generator init               open and configure the generator (output off)\n"
    "  generator set VOLTS          set its amplitude (0 to below 1.61244 V)\n"
    "  generator on|off             switch its output\n"
    "The generator is the USB device 07A0:1025, or PYRALO_GENERATOR=unix:PATH.\n"
    "Without --port the instrument's USB cable is found by itself.\n"
    "calibrate, calibration store and calibration defaults need the calibration\n"
    "service level, set by an administrator in /etc/pyralo/PYRALO.ini (see doctor).\n"
    "identity, clock set now, download, sensors put, firmware upload and calibrate\n"
    "add an event to the station records.\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

// Expects the arguments without the program's name, since the first word that does not begin with
// a dash becomes the command. For "--json --port /dev/ttyUSB0 clock get" the result has Json set,
// Port as /dev/ttyUSB0 and Command as the two words clock and get. Whether such a command exists
// is not checked here.
TCliOptions ParseCliOptions(const QStringList& args) {
    TCliOptions o;
    // Counts by index because --port takes the argument after it and has to step over it.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // This test must stay first. Once a command word is stored, later arguments belong to the
        // command even if they look like options; otherwise "certificate r.json --printer P" would
        // be refused at --printer as an unknown option. It also means that position matters:
        // "--json doctor" sets Json, while "doctor --json" leaves two words in Command, and
        // ValidateCliCommand accepts doctor only as a single word.
        if (!o.Command.isEmpty()) {
            o.Command << a;
        } else if (a == QLatin1String("--json")) {
            o.Json = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Does not end the loop, so a bad option after it still throws: "--help --foo" is a
            // usage error and not a request for help.
            o.Help = true;
        } else if (a == QLatin1String("--version")) {
            o.Version = true;
        } else if (a == QLatin1String("--port")) {
            // Guards the read of the next argument: with --port as the last one, i + 1 equals the
            // size and there is nothing to take.
            if (i + 1 >= args.size())
                throw EUsageError("--port needs a device path");
            // Moving i forward keeps the device path from being read again as the command word.
            // The value is taken as it stands, even if it begins with a dash: "--port --json
            // identity" sets Port to --json and leaves Json unset. If --port is given twice, the
            // later one holds.
            o.Port = args[++i];
        } else if (a.startsWith(QLatin1String("--port="))) {
            // The same option written as one argument. The prefix --port= is 7 characters long, so
            // --port=/dev/ttyUSB0 gives /dev/ttyUSB0. Nothing after the equals sign gives an empty
            // Port without an error here.
            o.Port = a.mid(7);
        } else if (a.startsWith(QLatin1String("-"))) {
            // Has to come after the known options, which begin with a dash too. A lone "-" is also
            // refused here, so it cannot serve as a command word.
            throw EUsageError("unknown option " + a.toStdString());
        } else {
            // Reached at most once in a call, for the command's first word; from then on the test
            // at the top of the loop takes every argument. An empty argument counts as a word as
            // well and is left for the validators to refuse.
            o.Command << a;
        }
    }
    // Checked after the loop, when all options have been seen. Code that calls Command.first()
    // relies on this: the list can be empty only when Help or Version is set, and RunCli returns
    // for both before it looks at the command. An empty argument list ends here as well, as a
    // usage error.
    if (o.Command.isEmpty() && !o.Help && !o.Version)
        throw EUsageError("no command given");
    return o;
}

} // namespace pyralo::cli
