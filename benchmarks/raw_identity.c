/* The floor of `pyralo2-cli identity` and `clock get`: the same requests (by
 * default factory settings, code 5, then calibration settings, code 3; or the
 * codes given, e.g. 40 for the clock) framed as the link frames them, over the
 * same port, each reply read to its closing DLE ETX. Nothing is decoded.
 *   raw_identity PORT [CODE...] */
#define _DEFAULT_SOURCE /* cfmakeraw */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

static uint16_t crc16(const uint8_t* p, int n) { /* CRC-16/MODBUS */
    uint16_t c = 0xFFFF;
    while (n--) { c ^= *p++; for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1; }
    return c;
}

int main(int argc, char** argv) {
    int fd = argc >= 2 ? open(argv[1], O_RDWR | O_NOCTTY) : -1;
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) return perror(argc >= 2 ? argv[1] : "usage: raw_identity PORT [CODE...]"), 1;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    uint8_t codes[16] = {5, 3};
    int count = 2;
    if (argc > 2)
        for (count = 0; count + 2 < argc && count < 16; ++count) codes[count] = (uint8_t)atoi(argv[count + 2]);
    for (int i = 0; i < count; ++i) {
        uint16_t c = crc16(&codes[i], 1); /* none of the codes used or their CRC bytes is a DLE */
        uint8_t frame[] = {0x10, 0x02, codes[i], (uint8_t)(c & 0xFF), (uint8_t)(c >> 8), 0x10, 0x03};
        if (write(fd, frame, sizeof frame) != (ssize_t)sizeof frame) return perror("write"), 1;
        uint8_t b; int dle = 0, n = 0;
        for (;;) {
            if (read(fd, &b, 1) != 1) return perror("read"), 1;
            ++n;
            if (dle && b == 0x03) break;
            dle = !dle && b == 0x10;
        }
        printf("request %d: %d bytes\n", codes[i], n);
    }
    return 0;
}
