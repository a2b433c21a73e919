/* A caller of linkcore written in C, as the service tools are: it loads the
   library at run time, binds the nine calls by name and by ordinal, opens a
   serial connection to a scripted instrument on a pseudo-terminal mapped to
   COM1 and talks to it.

   linkcore_c_test <path of liblinkcore.so> */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct {
    int32_t kind, port;
    const char* address;
    int32_t useDelimiter;
    const char* delimiter;
    int32_t delimiterLength, maxMessage, settings, useRaw;
    const void* raw;
} Config;

typedef void (*ClearErrorFn)(int32_t);
typedef int32_t (*HandleFn)(int32_t);
typedef void (*ErrorStringFn)(int32_t, char*, int32_t);
typedef int32_t (*OpenFn)(const Config*);
typedef int32_t (*RcvFn)(int32_t, char*, int32_t, int32_t, float);
typedef int32_t (*SendFn)(int32_t, const char*, int32_t, int32_t);
typedef void (*Proc)(void);
typedef struct {
    uint32_t count;
    Proc entries[9];
} OrdinalTable;

static const char* kNames[9] = {"clearError",     "clearRcvEDIbuff", "closeEDI", "getErrorCode", "getErrorString",
                                "getTimeoutFlag", "openEDI",         "rcvEDI",   "sendEDI"};

static int failures = 0;
#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

/* The instrument: answers each CR LF ended request from its script. */
static int master = -1;
static volatile int stopPeer = 0;
static volatile int requests = 0;

static const char* reply(const char* request) {
    if (strcmp(request, "*IDN?") == 0) return "KV Research,SIM-1\r\n";
    if (strcmp(request, "TEMP?") == 0) return "95.0\r\n";
    return NULL;
}

static void* peer(void* unused) {
    (void)unused;
    char pending[4096];
    size_t have = 0;
    while (!stopPeer) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & POLLHUP) usleep(2000);
            continue;
        }
        ssize_t n = read(master, pending + have, sizeof pending - 1 - have);
        if (n <= 0) {
            usleep(2000);
            continue;
        }
        have += (size_t)n;
        pending[have] = '\0';
        char* end;
        while ((end = strstr(pending, "\r\n")) != NULL) {
            *end = '\0';
            const char* answer = reply(pending);
            ++requests;
            if (answer && write(master, answer, strlen(answer)) < 0) perror("write");
            size_t used = (size_t)(end + 2 - pending);
            memmove(pending, end + 2, have - used + 1);
            have -= used;
        }
    }
    return NULL;
}

static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

static void writeFile(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        perror(path);
        exit(2);
    }
    fputs(text, f);
    fclose(f);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <liblinkcore.so>\n", argv[0]);
        return 2;
    }
    char root[] = "/tmp/linkcore-c-XXXXXX";
    if (!mkdtemp(root)) return 2;
    char path[512], text[512];
    snprintf(path, sizeof path, "%s/devices", root);
    mkdir(path, 0700);
    setenv("KV_DEVICE_REGISTRY", path, 1);
    snprintf(text, sizeof text, "lkc%d", (int)getpid());
    setenv("KV_NAMESPACE", text, 1);
    snprintf(path, sizeof path, "%s/registry", root);
    setenv("KV_REGISTRY_DIR", path, 1);
    snprintf(path, sizeof path, "%s/sim", root);
    setenv("KV_SIM_ROOT", path, 1);
    setenv("KV_APP_DIR", root, 1); /* no logger here */

    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
    snprintf(path, sizeof path, "%s/devices/com-map", root);
    snprintf(text, sizeof text, "COM1 %s\r\n", ptsname(master));
    writeFile(path, text);

    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }

    /* By name, and the same functions by ordinal. */
    void* byName[9];
    for (int i = 0; i < 9; ++i) {
        byName[i] = dlsym(lib, kNames[i]);
        CHECK(byName[i] != NULL);
    }
    const OrdinalTable* table = (const OrdinalTable*)dlsym(lib, "linkcoreOrdinals");
    CHECK(table != NULL);
    if (!table || failures) return 1;
    CHECK(table->count == 9);
    for (int i = 0; i < 9; ++i) CHECK((void*)table->entries[i] == byName[i]);

    /* Calls bound by ordinal (n is entries[n - 1]). */
    ClearErrorFn clearError = (ClearErrorFn)table->entries[0];
    HandleFn clearRcvEDIbuff = (HandleFn)table->entries[1];
    HandleFn closeEDI = (HandleFn)table->entries[2];
    HandleFn getErrorCode = (HandleFn)table->entries[3];
    ErrorStringFn getErrorString = (ErrorStringFn)table->entries[4];
    HandleFn getTimeoutFlag = (HandleFn)table->entries[5];
    OpenFn openEDI = (OpenFn)table->entries[6];
    RcvFn rcvEDI = (RcvFn)table->entries[7];
    SendFn sendEDI = (SendFn)table->entries[8];
    /* ... and one by name, to show both paths reach the same call. */
    OpenFn openByName = (OpenFn)byName[6];

    pthread_t thread;
    pthread_create(&thread, NULL, peer, NULL);

    Config serial = {0, 1, NULL, 0, NULL, 0, 0, 0, 0, NULL};
    int32_t h = openByName(&serial);
    CHECK(h > 0 && h < 1000); /* a small number, not an address */
    CHECK(getErrorCode(0) == 0);

    char buf[64];
    memset(buf, 'Z', sizeof buf);
    CHECK(sendEDI(h, "*IDN?", 5, 1) == 1);
    int32_t n = rcvEDI(h, buf, sizeof buf, 1, 10.0f);
    CHECK(n == 17);
    CHECK(memcmp(buf, "KV Research,SIM-1", 17) == 0);
    CHECK(buf[17] == 'Z'); /* no terminator added */

    /* A buffer exactly as long as the body takes it. */
    CHECK(sendEDI(h, "TEMP?", 5, 1) == 1);
    memset(buf, 'Z', sizeof buf);
    CHECK(rcvEDI(h, buf, 4, 1, 10.0f) == 4);
    CHECK(memcmp(buf, "95.0Z", 5) == 0);

    /* One byte short: refused with device error 1, and kept for a larger buffer. */
    CHECK(sendEDI(h, "TEMP?", 5, 1) == 1);
    CHECK(rcvEDI(h, buf, 3, 1, 10.0f) == 0);
    CHECK(getErrorCode(h) == 1);
    CHECK(rcvEDI(h, buf, 4, 0, 0.0f) == 4);

    /* A quiet line: nothing received (earlier number 1061), time-out flag set. */
    CHECK(rcvEDI(h, buf, sizeof buf, 1, 0.05f) == 0);
    CHECK(getTimeoutFlag(h) == 1);
    CHECK(getErrorCode(h) == 1061);
    char message[64];
    memset(message, 0, sizeof message);
    getErrorString(h, message, 16);
    CHECK(strcmp(message, "Error Code:1061:") == 0); /* 16 characters, no terminator written */
    clearError(h);
    CHECK(getErrorCode(h) == 0);

    /* Dropping received messages. */
    CHECK(sendEDI(h, "*IDN?", 5, 1) == 1);
    CHECK(rcvEDI(h, buf, 1, 1, 10.0f) == 0); /* waits for the reply and leaves it queued */
    CHECK(getErrorCode(h) == 1);
    CHECK(clearRcvEDIbuff(h) == 1);
    CHECK(rcvEDI(h, buf, sizeof buf, 0, 0.0f) == 0);
    CHECK(getErrorCode(h) == 1061);
    CHECK(requests == 4);

    /* Kinds above 4 are refused without touching the process-wide record. */
    Config other = serial;
    other.kind = 5;
    CHECK(openEDI(&other) == 0);
    CHECK(getErrorCode(0) == 0);

    /* A port that is not there: the failure is external, its text shows the
       plain system code, and a chained text breaks the line. */
    Config missing = serial;
    missing.port = 9;
    CHECK(openEDI(&missing) == 0);
    CHECK((uint32_t)getErrorCode(0) == 0x80000002u);
    memset(message, 0, sizeof message);
    getErrorString(0, message, sizeof message - 1);
    CHECK(strncmp(message, "External Error:2:WindowsSerialPort.cpp ", 39) == 0);
    CHECK(strchr(message, '\n') != NULL);
    other.kind = 11;
    CHECK(openEDI(&other) == 0);
    CHECK((uint32_t)getErrorCode(0) == 0x80000002u);

    CHECK(closeEDI(h) == 1);
    CHECK(closeEDI(h) == 0);
    CHECK(getErrorCode(0) == 2);
    CHECK(sendEDI(h, "x", 1, 0) == 0);

    /* A link left open when the library is unloaded is closed with it. */
    int32_t left = openEDI(&serial);
    CHECK(left > 0);
    CHECK(sendEDI(left, "*IDN?", 5, 1) == 1);
    dlclose(lib);
    stopPeer = 1;
    pthread_join(thread, NULL);
    close(master);
    if (nftw(root, removeEntry, 8, FTW_DEPTH | FTW_PHYS) != 0) fprintf(stderr, "could not remove %s\n", root);
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("linkcore C caller: all checks passed\n");
    return 0;
}
