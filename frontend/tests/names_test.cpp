// The downloader must never write a printer's file over anything the window keeps in its
// program directory; its list of reserved names and the window's lists must agree.
#include <gtest/gtest.h>

#include "deploy.h"
#include "download.h"

TEST(ReservedNames, EveryDeployedToolAndOutputFileIsReservedByTheDownloader) {
  for (const auto& f : kestrin::kDeployTable) EXPECT_TRUE(isReservedName(f.fileName)) << f.fileName;
  for (const char* name : kestrin::kTempFiles) EXPECT_TRUE(isReservedName(name)) << name;
}
