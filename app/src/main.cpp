/*
 * Passes the command line and update settings fixed at compile time to app::run.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  app::run(argc, argv, {.endpoint = MIRELUND_UPDATE_ENDPOINT, .public_key = MIRELUND_UPDATE_PUBKEY});
}
