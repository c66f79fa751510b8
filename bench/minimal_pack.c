/* The yardstick for recpack's speed: the same record bytes written with the fewest system
 * calls this machine allows, and no checks. Not a tool: no error is reported beyond the
 * exit code.
 *   minimal_pack [-renames] midi NAME INPUT OUTPUT
 *   minimal_pack [-renames] wave INPUT OUTPUT
 * With -renames, an existing output is renamed away before its first byte and back once it is
 * written, and a new output is written under a temporary name and renamed into place, as
 * recpack's routes do: the cost of whole-or-absent alone.
 * The output is not truncated on open; up to 64 KiB the input goes in one read and one write
 * with the header, above that the blocks are reserved and the input is spliced through a
 * pipe; the output is cut to its final size at the end. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { small = 64 * 1024, chunk = 1024 * 1024, recordSize = 65280 };

static char buffer[small + 78 + 8 * 2];
static char list[78 + 8 * 65535];

static void put32(char* at, uint32_t value)
{
    at[0] = (char)(value >> 24);
    at[1] = (char)(value >> 16);
    at[2] = (char)(value >> 8);
    at[3] = (char)value;
}

/* The bytes before the input: returns their length. */
static size_t header(char* out, const char* type, const char* name, uint64_t size)
{
    if (strcmp(type, "midi") == 0) {
        size_t length = strlen(name);
        memcpy(out, "PMrc", 4);
        out[4] = (char)(length + 7);
        out[5] = 0;
        memcpy(out + 6, name, length + 1);
        return length + 7;
    }
    uint32_t records = (uint32_t)(size / recordSize + 1);
    memset(out, 0, 78);
    strncpy(out, name, 31);
    uint32_t date = (uint32_t)((uint64_t)time(NULL) + 2082844886u);
    put32(out + 36, date);
    put32(out + 40, date);
    memcpy(out + 60, "datahWAV", 8);
    out[76] = (char)(records >> 8);
    out[77] = (char)records;
    for (uint32_t i = 0; i < records; ++i) {
        put32(out + 78 + 8 * i, 78 + 8 * records + recordSize * i);
        put32(out + 78 + 8 * i + 4, 0x406F8000u + i);
    }
    return 78 + 8 * (size_t)records;
}

static const char* outPath;
static char aside[4096];
static int renames;

/* The output's file under its own name (again); returns the exit code. */
static int done(int failed)
{
    return failed || (renames && rename(aside, outPath) != 0);
}

/* The output, opened for writing; with -renames, under the name aside. */
static int openOutput(void)
{
    if (!renames) {
        return open(outPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    snprintf(aside, sizeof aside, "%s.aside", outPath);
    int out = open(outPath, O_WRONLY | O_CLOEXEC);
    if (out >= 0) {
        return renameat2(AT_FDCWD, outPath, AT_FDCWD, aside, RENAME_NOREPLACE) == 0 ? out : -1;
    }
    return open(aside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int main(int argc, char** argv)
{
    renames = argc > 1 && strcmp(argv[1], "-renames") == 0;
    argc -= renames;
    argv += renames;
    int wave = argc == 4;
    const char* type = argv[1];
    const char* name = argv[2];
    const char* inPath = wave ? argv[2] : argv[3];
    outPath = wave ? argv[3] : argv[4];
    int out = openOutput();
    int in = open(inPath, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (out < 0 || in < 0 || fstat(in, &status) != 0) {
        return 1;
    }
    uint64_t size = (uint64_t)status.st_size;
    if (size + 78 + 16 <= small) {
        size_t before = header(buffer, type, name, size);
        ssize_t got = read(in, buffer + before, sizeof buffer - before);
        if (got < 0 || write(out, buffer, before + (size_t)got) != (ssize_t)(before + (size_t)got)) {
            return 1;
        }
        return done(ftruncate(out, (off_t)(before + (size_t)got)) != 0 || close(out) != 0);
    }
    size_t before = header(list, type, name, size);
    uint64_t total = before + size;
    (void)fallocate(out, FALLOC_FL_KEEP_SIZE, 0, (off_t)total);
    if (write(out, list, before) != (ssize_t)before) {
        return 1;
    }
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) {
        return 1;
    }
    (void)fcntl(pipes[1], F_SETPIPE_SZ, chunk);
    for (;;) {
        ssize_t got = splice(in, NULL, pipes[1], NULL, chunk, SPLICE_F_MOVE);
        if (got <= 0) {
            if (got < 0) {
                return 1;
            }
            break;
        }
        while (got > 0) {
            ssize_t put = splice(pipes[0], NULL, out, NULL, (size_t)got, SPLICE_F_MOVE);
            if (put <= 0) {
                return 1;
            }
            got -= put;
        }
    }
    return done(ftruncate(out, (off_t)total) != 0 || close(out) != 0);
}
