/*
 * Keeps JACK connections made: each argument "SOURCE>DESTINATION" names two
 * ports, connected whenever both exist. wineasio loops nothing back itself
 * and its ports come and go with each driver instance (a stream reopened, a
 * program started), so the wineasio group's routes are kept by this client
 * rather than made once. Runs until the server goes away or SIGTERM comes.
 *   jack_patch 'a:out_3>a:in_5' ...   (JACK_DEFAULT_SERVER names the server)
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <jack/jack.h>

static volatile sig_atomic_t running = 1;

static void on_shutdown(void* arg) {
    (void)arg;
    running = 0;
}

static void on_signal(int sig) {
    (void)sig;
    running = 0;
}

int main(int argc, char** argv) {
    enum { kMaxRoutes = 32 };
    char sources[kMaxRoutes][128];
    char destinations[kMaxRoutes][128];
    int routes = 0;
    for (int i = 1; i < argc && routes < kMaxRoutes; ++i) {
        const char* arrow = strchr(argv[i], '>');
        if (!arrow || arrow == argv[i] || (size_t)(arrow - argv[i]) >= sizeof sources[0] ||
            strlen(arrow + 1) >= sizeof destinations[0]) {
            fprintf(stderr, "jack_patch: '%s' is not SOURCE>DESTINATION\n", argv[i]);
            return 2;
        }
        snprintf(sources[routes], sizeof sources[0], "%.*s", (int)(arrow - argv[i]), argv[i]);
        snprintf(destinations[routes], sizeof destinations[0], "%s", arrow + 1);
        ++routes;
    }
    jack_status_t status;
    jack_client_t* client = jack_client_open("kemo_patch", JackNoStartServer, &status);
    if (!client) {
        fprintf(stderr, "jack_patch: no JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }
    jack_on_shutdown(client, on_shutdown, NULL);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    if (jack_activate(client) != 0) {
        fprintf(stderr, "jack_patch: cannot activate\n");
        return 1;
    }
    /* Ports are looked for every 10 ms: a stream's first buffers pass
       before its connections exist, which the tests allow for. */
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (running) {
        for (int r = 0; r < routes; ++r) {
            jack_port_t* source = jack_port_by_name(client, sources[r]);
            if (!source || !jack_port_by_name(client, destinations[r])) continue;
            if (jack_port_connected_to(source, destinations[r])) continue;
            jack_connect(client, sources[r], destinations[r]);
        }
        nanosleep(&pause, NULL);
    }
    jack_client_close(client);
    return 0;
}
