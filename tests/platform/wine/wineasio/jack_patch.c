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
/* Set by JACK's notifications when ports, clients or the graph change:
   a route may be possible now. */
static volatile sig_atomic_t changed = 1;

static void on_port(jack_port_id_t port, int registered, void* arg) {
    (void)port, (void)registered, (void)arg;
    changed = 1;
}

static void on_client(const char* name, int registered, void* arg) {
    (void)name, (void)registered, (void)arg;
    changed = 1;
}

static int on_graph(void* arg) {
    (void)arg;
    changed = 1;
    return 0;
}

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
    jack_set_port_registration_callback(client, on_port, NULL);
    jack_set_client_registration_callback(client, on_client, NULL);
    jack_set_graph_order_callback(client, on_graph, NULL);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    if (jack_activate(client) != 0) {
        fprintf(stderr, "jack_patch: cannot activate\n");
        return 1;
    }
    /* Routes are tried within 10 ms of a change, and every 100 ms besides
       (a client's ports exist before it is active, and JACK refuses to
       connect them until then). The tests' patterns begin with silence
       that covers this. */
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int tick = 0; running; tick = (tick + 1) % 10) {
        nanosleep(&pause, NULL);
        if (!changed && tick != 0) continue;
        changed = 0;
        for (int r = 0; r < routes; ++r) {
            jack_port_t* source = jack_port_by_name(client, sources[r]);
            if (!source || !jack_port_by_name(client, destinations[r])) continue;
            if (jack_port_connected_to(source, destinations[r])) continue;
            jack_connect(client, sources[r], destinations[r]);
        }
    }
    jack_client_close(client);
    return 0;
}
