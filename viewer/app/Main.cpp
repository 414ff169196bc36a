/*
 * Program entry point: hands its arguments to ZelvixMain and returns that status.
 */
#include "viewer/app/ZelvixApp.h"

int main(int argc, char** argv) {
  return zelvix::viewer::ZelvixMain(argc, argv);
}
