// The instrument's replies as the link receives them: one pseudo-terminal for the
// whole run, the link's serial port on its slave end, the fuzzer's bytes written
// on the master end as the instrument's answer to a real command.
//
// The first input byte picks the command; the rest is what the "instrument" sends.
// So that no input waits for a reply time-out, the harness follows the bytes with
// a resynchronising tail and one well-formed reply of the command's code: a
// transaction therefore ends on the fuzzer's reply if it holds one (of any length
// or content) and otherwise on the tail's. Not covered here: time-outs and the
// fence of the line after them (those are timed; the link tests cover them).
//
// Properties: the command returns a record or fails with the link's own errors
// (no other exception), the port stays open, every block passed on fits its
// buffer, and the link has read every byte the instrument sent.
#include "CommandTable.h"
#include "dmComms.h"
#include "FrameCodec.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace pyralo;

namespace {

struct TCommand {
    const TCommandSpec& Spec;
    std::function<void(TCommsData&)> Call;
};

const std::vector<TCommand>& Commands() {
    static const std::vector<TCommand> table{
        {Cmd::GetFilledBytes, [](TCommsData& l) { l.GetFilledBytes(); }},
        {Cmd::GetPyraloTimeDate, [](TCommsData& l) { l.GetPyraloTimeDate(); }},
        {Cmd::GetFactorySettings, [](TCommsData& l) { l.GetFactorySettings(); }},
        {Cmd::GetAnalogInputCorrections, [](TCommsData& l) { l.GetAnalogInputCorrections(); }},
        {Cmd::GetCalibrationSettings, [](TCommsData& l) { l.GetCalibrationSettings(); }},
        {Cmd::GetAnalogSensorTableRow, [](TCommsData& l) { l.GetAnalogSensorTableRow(3); }},
        {Cmd::GetAnalogSensorTableInfo, [](TCommsData& l) { l.GetAnalogSensorTableInfo(); }},
        {Cmd::GetPyraloIntegral, [](TCommsData& l) { l.GetPyraloIntegral(); }},
        {Cmd::GetPyraloActual, [](TCommsData& l) { l.GetPyraloActual(); }},
        {Cmd::GetPyraloAnalogSample, [](TCommsData& l) { l.GetPyraloAnalogSample(); }},
        {Cmd::GetPyraloSensor, [](TCommsData& l) { l.GetPyraloSensor(1); }},
        {Cmd::GetLatestCompare, [](TCommsData& l) { l.GetLatestCompare(); }},
        {Cmd::GetRTCAdjustment, [](TCommsData& l) { l.GetRTCAdjustment(); }},
        {Cmd::GetReadoutBlock,
         [](TCommsData& l) {
             std::vector<uint8_t> block;
             l.GetReadoutBlock(block);
         }},
    };
    return table;
}

struct TBench {
    int Master = -1;
    TCommsData* Link = nullptr;
    uint64_t Written = 0;
};

TBench& Bench() {
    static TBench bench = [] {
        static int argc = 1;
        static char name[] = "fuzz_link_replies";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        TBench b;
        int slave = -1;
        char path[256] = {};
        if (openpty(&b.Master, &slave, path, nullptr, nullptr) != 0)
            std::abort();
        termios raw{};
        tcgetattr(b.Master, &raw);
        cfmakeraw(&raw);
        tcsetattr(b.Master, TCSANOW, &raw);
        fcntl(b.Master, F_SETFL, fcntl(b.Master, F_GETFL) | O_NONBLOCK);
        b.Link = new TCommsData;
        b.Link->OnCommsDatablock = [](TCommsData*, TBlockBuffer&, int count) {
            if (count <= 0 || count > static_cast<int>(BLOCKSIZE) - 2)
                std::abort();
        };
        b.Link->SetPortName(QString::fromLocal8Bit(path));
        b.Link->Connect();
        // Our copy of the slave stays open so the line never hangs up between inputs.
        if (!b.Link->Connected())
            std::abort();
        return b;
    }();
    return bench;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            std::abort();
        if (n > 0)
            done += static_cast<size_t>(n);
        else
            QCoreApplication::processEvents(); // let the link empty the line
    }
}

void DiscardRequests(int fd) {
    uint8_t sink[4096];
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    TBench& bench = Bench();
    const TCommand& command = Commands()[data[0] % Commands().size()];

    std::vector<uint8_t> line(data + 1, data + size);
    // From any receiver state these bytes end in idle: a stray byte, then DLE and a
    // byte that is no escape (drops a frame in progress), then bytes that settle it.
    for (uint8_t b : {uint8_t{0x00}, DLE_CHAR, uint8_t{0x00}, uint8_t{0x00}, uint8_t{0x00}})
        line.push_back(b);
    std::vector<uint8_t> reply(1 + command.Spec.ReplySize, 0);
    reply[0] = command.Spec.Code;
    if (command.Spec.ReplySize == 0)
        reply.push_back(0); // a readout block with one data byte
    TBlockBuffer frame{};
    const size_t n = EncodeFrame(reply, frame);
    line.insert(line.end(), frame.begin(), frame.begin() + static_cast<long>(n));

    DiscardRequests(bench.Master);
    WriteAll(bench.Master, line);
    bench.Written += line.size();
    try {
        command.Call(*bench.Link);
    } catch (const EConnectionException&) {
    } catch (const ERangeError&) {
    } catch (const std::invalid_argument&) {
        // An impossible date or time in the clock's record.
    }
    if (!bench.Link->Connected())
        std::abort();
    // Wait for the rest of this input to be read, so it cannot answer the next one.
    while (bench.Link->BytesReceived() < bench.Written)
        bench.Link->DelayTimer.Delay(1);
    if (bench.Link->BytesReceived() != bench.Written)
        std::abort();
    if ((bench.Link->ProtocolState() & PROT_WORKING) == 0)
        std::abort();
    return 0;
}
