#pragma once

#include <gtest/gtest.h>
#include <oscpack/osc/OscException.h>

#include <string>
#include <vector>

#include "controller/PaneUpdates.h"
#include "model/BranchModel.h"
#include "remote/OscListener.h"
#include "support/Expect.h"
#include "support/OscPackets.h"
#include "support/TreePane.h"

// A listener over a headless tree pane whose paint handler draws the tree,
// as the tree view's does, the panes showing the document's changes as in
// the program (CPaneUpdates); every test starts from fresh singletons and a
// document of its own.
class RemoteFixture : public TreePaneFixture {
 protected:
  void SetUp() override {
    TreePaneFixture::SetUp();
    updates.emplace(*document);
    listener = GetOscListener();
    ASSERT_NE(listener, nullptr);
  }
  void TearDown() override {
    updates.reset();
    TreePaneFixture::TearDown();
  }

  static const HandleRecord& Handle(int k) { return Tree().rule.Handle(k); }
  int Repaints() const { return pane.surface.repaintCount; }

  // Pixels of the tree pane that are not its black background.
  int DrawnPixels() const {
    int drawn = 0;
    for (const RgbaCell& c : pane.Shown().cells) drawn += (c.r | c.g | c.b) != 0;
    return drawn;
  }

  // What processing packet writes to standard output; the packet must open.
  std::string Process(const Packet& packet) {
    testing::internal::CaptureStdout();
    try {
      listener->ProcessPacket(packet.data(), static_cast<int>(packet.size()));
    } catch (const osc::Exception& e) {
      ADD_FAILURE() << "packet rejected: " << e.what();
    }
    return testing::internal::GetCapturedStdout();
  }
  // Processes a packet that must be rejected: the exception leaves
  // ProcessPacket. Returns what was written before it.
  std::string ProcessRejected(const Packet& packet) {
    testing::internal::CaptureStdout();
    bool rejected = false;
    try {
      listener->ProcessPacket(packet.data(), static_cast<int>(packet.size()));
    } catch (const osc::Exception&) {
      rejected = true;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rejected) << "packet of " << packet.size() << " bytes was accepted";
    return out;
  }

  // Everything a remote command can change.
  struct Snapshot {
    CBranchModel rule;
    bool enabled;
    std::vector<Vec3> stroke;
    Vec3 eye, up;
    int repaints;
  };
  Snapshot Take() const {
    const TreeState& tree = Tree();
    return {tree.rule, tree.visible, tree.stroke, tree.camera.eye, tree.camera.up, Repaints()};
  }
  void ExpectUnchanged(const Snapshot& before) const {
    const Snapshot now = Take();
    for (int i = 0; i < CBranchModel::kRecordCount; ++i) {
      const HandleRecord& a = before.rule.records[i];
      const HandleRecord& b = now.rule.records[i];
      EXPECT_EQ(a.active, b.active) << "record " << i;
      EXPECT_EQ(a.lengthRatio, b.lengthRatio) << "record " << i;
      EXPECT_EQ(a.widthRatio, b.widthRatio) << "record " << i;
      for (int e = 0; e < 16; ++e) EXPECT_EQ(a.rotation.m[e], b.rotation.m[e]) << "record " << i;
    }
    EXPECT_EQ(before.enabled, now.enabled);
    ASSERT_EQ(before.stroke.size(), now.stroke.size());
    for (std::size_t i = 0; i < now.stroke.size(); ++i) ExpectSame(now.stroke[i], before.stroke[i]);
    ExpectSame(now.eye, before.eye);
    ExpectSame(now.up, before.up);
    EXPECT_EQ(before.repaints, now.repaints);
  }

  std::optional<CPaneUpdates> updates;
  COscListener* listener = nullptr;
};
