/* The floor of `pyralo2-cli identity` and `clock get`: the same requests (by
 * default factory settings, code 5, then calibration settings, code 3; or the
 * codes given, e.g. 40 for the clock) framed as the link frames them, over the
 * same port, each reply read to its closing DLE ETX. Nothing is decoded.
 * With RECORDS (built with -DWITH_RECORD -lsqlite3), one row is then added to
 * that station records file the way identity adds its event (one WAL
 * transaction, the schema version read under the write lock): the floor of
 * identity with its record.
 *   raw_identity PORT [CODE...]   or   raw_identity PORT RECORDS */
#define _DEFAULT_SOURCE /* cfmakeraw */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#ifdef WITH_RECORD
#include <sqlite3.h>
#endif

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
#ifndef WITH_RECORD
    if (argc > 2)
        for (count = 0; count + 2 < argc && count < 16; ++count) codes[count] = (uint8_t)atoi(argv[count + 2]);
#endif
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
#ifdef WITH_RECORD
    sqlite3* db = NULL;
    const char* sql = "INSERT INTO events VALUES (lower(hex(randomblob(16))), 'station', 'user', "
                      "'2026-01-01T00:00:00.000Z', NULL, 'PY-0012345', 'PYRALO', 'connected', '{}')";
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK ||
        sqlite3_busy_timeout(db, 2000) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT MAX(version) FROM schema_version", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_exec(db, sql, NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK)
        return fprintf(stderr, "record: %s\n", sqlite3_errmsg(db)), 1;
    sqlite3_close(db);
#endif
    return 0;
}
