#ifndef KVT_DEMO_TAVUNKIRUROZ2APP_H
#define KVT_DEMO_TAVUNKIRUROZ2APP_H

#include "demo/launcher.h"
#include "demo/resources.h"

// The program: the launcher around the show, over the show's collection.
class TavunkiRuroz2App : public Launcher<TavunkiRuroz2App> {
public:
  TavunkiRuroz2App(int argc, char **argv);

  Kvt::DataFile::Collection &get_resources() override { return resources; }
  Demo *create_demo() override;

private:
  // Constructed after the launcher and destroyed before it: the launcher
  // deletes the show before the collection goes.
  Resources resources;
};

#endif
