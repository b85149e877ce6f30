/* The version text and the log lines through a cdecl callback. */
#include "wine_host.h"

/* "2.36.0.3", the same pointer on every call, a constant inside the DLL. */
void checkVersion(void) {
    const char* first = api.version();
    EXPECT_STR(first, "2.36.0.3");
    EXPECT(api.version() == first, "ASIO_Version returned a different pointer the second time");
    const IMAGE_SECTION_HEADER* s = sectionOf(first);
    EXPECT(s != NULL, "the version text is not inside the DLL's image");
    EXPECT(s && !(s->Characteristics & IMAGE_SCN_MEM_WRITE), "the version text lies in a writable section");
    startCapture();
    (void)api.version();
    stopCapture();
    EXPECT_INT(logCount, 0);
}

/* Log lines reach a cdecl callback; ASIO_SetLogging(0, ...) silences them. */
void checkLogging(void) {
    startCapture();
    api.showStats();
    EXPECT_INT(logCount, 1);
    EXPECT_STR(logLines[0], "ASIO_ShowStats: Nothing to show at present\n");

    logCount = 0;
    EXPECT_INT(api.setLogging(0, captureLine), 0);
    api.showStats();
    EXPECT_INT(logCount, 0);

    /* Logging on without a callback: the lines go nowhere. */
    EXPECT_INT(api.setLogging(1, NULL), 0);
    api.showStats();
    EXPECT_INT(logCount, 0);
    stopCapture();
}
