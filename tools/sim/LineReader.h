// Input side of the simulated cable. When paced, the bytes the host writes are
// handed on no sooner than 460800 baud 8N1 would have carried them (46,080
// bytes/s), so a request costs line time as on the real cable: without this a
// host that mostly sends (a firmware upload) would seem faster than the line.
// A timerfd gives the due times to well under a millisecond.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace pyralo {

class TLineReader : public QObject {
    Q_OBJECT
public:
    explicit TLineReader(QObject* parent = nullptr);
    ~TLineReader() override;

    std::function<void(std::span<const uint8_t>)> OnBytes;
    void setPaced(bool paced) { FPaced = paced; }
    // Bytes just read from the line; handed on at once unless paced.
    void received(const uint8_t* data, size_t size);
    // Drops what is still on its way (the cable went).
    void clear() { FQueue.clear(); }

private:
    struct TChunk {
        int64_t DueNs;
        std::vector<uint8_t> Bytes;
    };
    void release();
    void arm(int64_t nowNs);

    bool FPaced = false;
    QElapsedTimer FClock;
    int64_t FLineFreeNs = 0;
    std::deque<TChunk> FQueue;
    int FTimerFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace pyralo
