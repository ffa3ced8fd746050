/*
 * A plain C host of the ZELProbe library: create a probe, read it, remove it.
 *
 *   c_host                      the simulated probe ("Virtual" on "SIMULATED")
 *   c_host LABEL CONNECTION     for example: c_host QV-71xx COM1
 *
 * Every call returns a status code; 0 is success and any other code has a
 * description from ZEL_GetErrorDescription.
 */
#include <ZELProbe.h>
#include <stdio.h>
#include <stdlib.h>

static int Check(int status, const char *what) {
    char text[128];
    if (status == 0) return 0;
    ZEL_GetErrorDescription(status, text, (int)sizeof text);
    fprintf(stderr, "c_host: %s: %s\n", what, text);
    return 1;
}

int main(int argc, char **argv) {
    const char *label = argc > 2 ? argv[1] : "Virtual";
    const char *connection = argc > 2 ? argv[2] : "SIMULATED";
    ProbeHandle probe = 0;
    char version[16], model[64], serial[64], units[32];
    float x, y, z, combined;
    int battery = 0, temperature = 0, i, failed = 0;

    ZEL_Version(version, (int)sizeof version);
    printf("ZELProbe %s\n", version);

    /* Creation connects and initialises the probe; the handle is written
     * only on success. */
    if (Check(ZEL_CreateProbe("example", &probe, connection, label), "creating the probe")) return EXIT_FAILURE;

    ZEL_Model(probe, model, (int)sizeof model);
    ZEL_SerialNumber(probe, serial, (int)sizeof serial);
    printf("model %s, serial number %s\n", model, serial);

    for (i = 0; i < 3 && !failed; ++i) {
        /* Runs the reading on the probe's worker thread and waits for it. */
        failed = Check(ZEL_ReadFieldSynchronous(probe, &x, &y, &z, &combined), "reading the field");
        if (!failed) {
            ZEL_GetUnitsString(probe, units, (int)sizeof units);
            printf("X %.3f  Y %.3f  Z %.3f  combined %.3f %s\n", x, y, z, combined, units);
        }
    }
    if (!failed && !Check(ZEL_ReadBatterySynchronous(probe, &battery), "reading the battery"))
        printf("battery %d %%\n", battery);
    if (!failed && !Check(ZEL_ReadTemperatureSynchronous(probe, &temperature), "reading the temperature"))
        printf("temperature %d degrees C\n", temperature);

    /* Removal waits for a running operation and closes the probe's line. */
    if (Check(ZEL_RemoveProbe(probe), "removing the probe")) failed = 1;
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
