#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/document/DendrixDoc.h"
#include "app/frame/GLCanvas.h"
#include "app/frame/MainFrame.h"
#include "app/export/ExportChoices.h"
#include "app/export/TreeExport.h"
#include "files/MeshExport.h"
#include "files/Textures.h"
#include "files/TreeFile.h"
#include "support/GltfReader.h"
#include "support/TreeFileCases.h"
#include "gl/SceneWindows.h"
#include "model/BranchModel.h"
#include "tree/TreeRenderer.h"

namespace {

class FileTest : public GuiTest {
 protected:
  // Plants a stroke and turns the camera, so that there is state to keep.
  void MakeState() {
    CGLCanvas& pane = TreeCanvas();
    const wxPoint press(pane.GetClientSize().x / 2, pane.GetClientSize().y * 3 / 4);
    MouseDown(pane, press);
    for (int i = 1; i <= 5; ++i) MouseMoveTo(pane, press - wxPoint(0, 30 * i));
    MouseUp();
    WaitUntil([&] { return Tree().camera.eye.x != 0.0; }, "the eye to turn");
    Frame().Work().StopTimer(CSceneWindows::kAutoRotateTimerId);
    EditTree(change::kRule, [&](TreeState& t) { t.rule.Handle(1).lengthRatio = 0.7; });
  }

  struct State {
    std::size_t strokePoints;
    Vec3 eye;
    double lengthRatio;
    bool handle0;
  };
  static State Now() {
    return {Tree().stroke.size(), Tree().camera.eye,
            Tree().rule.Handle(1).lengthRatio, Tree().rule.Handle(0).active};
  }
  static void ExpectSame(const State& a, const State& b) {
    EXPECT_EQ(a.strokePoints, b.strokePoints);
    EXPECT_EQ(a.eye.x, b.eye.x);
    EXPECT_EQ(a.eye.z, b.eye.z);
    EXPECT_EQ(a.lengthRatio, b.lengthRatio);
    EXPECT_EQ(a.handle0, b.handle0);
  }

  std::vector<std::string> History() const {
    std::vector<std::string> files;
    const wxFileHistory* history = App().DocManager()->GetFileHistory();
    for (std::size_t i = 0; i < history->GetCount(); ++i) {
      files.push_back(history->GetHistoryFile(i).utf8_string());
    }
    return files;
  }
};

// Whether the dialog in rect has been drawn: dialogs are light, the main
// window under them is dark. A few lines across it tell, at a small part of
// the cost of the whole picture.
bool DrawnLight(const wxRect& rect) {
  constexpr int kLines = 8;
  long light = 0, looked = 0;
  for (int line = 0; line < kLines; ++line) {
    const int y = rect.y + rect.height * (2 * line + 1) / (2 * kLines);
    const wxImage image = ScreenImage(wxRect(rect.x, y, rect.width, 1));
    for (int x = 0; x < image.GetWidth(); x += 4, ++looked) {
      if (image.GetRed(x, 0) > 200 && image.GetGreen(x, 0) > 200) ++light;
    }
  }
  return 2 * light > looked;
}

// Whether rect on screen shows dark text on an even, light ground, with a
// margin of that ground all round: a notice that has been drawn, rather
// than what was there before it (a dialog that has just closed leaves its
// picture until the window under it is drawn again).
bool ShowsTextWithinMargin(const wxRect& rect, int margin) {
  const wxImage image = ScreenImage(rect);
  const auto dark = [&](int x, int y) {
    return image.GetRed(x, y) < 100 && image.GetGreen(x, y) < 100 && image.GetBlue(x, y) < 100;
  };
  const auto same = [&](int x, int y, int x0, int y0) {
    return image.GetRed(x, y) == image.GetRed(x0, y0) && image.GetGreen(x, y) == image.GetGreen(x0, y0) &&
           image.GetBlue(x, y) == image.GetBlue(x0, y0);
  };
  // The window's edge (a border, perhaps) is left out of the ground.
  constexpr int kEdge = 2;
  const int inner = margin - kEdge;
  if (image.GetRed(kEdge, kEdge) < 200) return false;
  int darkPixels = 0;
  for (int y = kEdge; y < image.GetHeight() - kEdge; ++y) {
    for (int x = kEdge; x < image.GetWidth() - kEdge; ++x) {
      const bool ground = x < inner || y < inner || x >= image.GetWidth() - inner || y >= image.GetHeight() - inner;
      if (ground && !same(x, y, kEdge, kEdge)) return false;
      if (!ground && dark(x, y)) ++darkPixels;
    }
  }
  return darkPixels > 20;
}

// The path as typed into a file dialog: with the home folder written "~",
// so that the dialog, which lists each folder along what is typed, lists
// only the test session's own folders (run-on-xvfb.sh keeps the temporary
// files there).
std::string Typed(const std::string& path) {
  const std::string home = std::string(std::getenv("HOME")) + "/";
  return path.rfind(home, 0) == 0 ? "~/" + path.substr(home.size()) : path;
}

// Answers the file dialog titled title by typing path into it: into the
// open dialog's location entry, or over the name a save dialog suggests;
// first (if set) runs once the dialog is drawn, before the typing.
ModalDriver TypeIntoFileDialog(wxUIActionSimulator& simulator, const char* title,
                               const std::string& path, const std::function<void()>& first = nullptr) {
  const bool open = std::string(title) == res::kOpenDialogTitle;
  return ModalDriver([&simulator, title, path = Typed(path), open, first] {
    const wxRect dialog = ShownWindow(title);
    if (dialog.IsEmpty() || !DrawnLight(dialog)) return false;
    if (first) first();
    simulator.MouseMove(dialog.GetPosition() + wxPoint(dialog.width / 2, dialog.height / 2));
    simulator.Char(open ? 'l' : 'a', wxMOD_CONTROL);
    simulator.Text(path.c_str());
    simulator.Char(WXK_RETURN);
    return true;
  });
}

ModalDriver TypeIntoOpenDialog(wxUIActionSimulator& simulator, const std::string& path) {
  return TypeIntoFileDialog(simulator, res::kOpenDialogTitle, path);
}

// Answers the program's message box (a question or a report) with a key,
// once it is on the screen; asked tells that it was.
ModalDriver AnswerMessage(wxUIActionSimulator& simulator, int key, int modifiers, bool& asked) {
  asked = false;
  return ModalDriver([&simulator, key, modifiers, &asked] {
    const wxRect box = ShownWindow("Dendrix");
    if (box.IsEmpty() || !DrawnLight(box)) return false;
    asked = true;
    simulator.MouseMove(box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
    simulator.Char(key, modifiers);
    return true;
  });
}

// The keys that answer the question about unsaved changes.
constexpr int kSave = WXK_RETURN;   // the default button
constexpr int kDontSave = 'n';      // with Alt: "Do&n't Save"
constexpr int kCancel = WXK_ESCAPE;

// Pixels of exactly this colour.
int CountColour(const wxImage& image, unsigned char r, unsigned char g, unsigned char b) {
  int count = 0;
  const unsigned char* rgb = image.GetData();
  for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, rgb += 3) {
    count += rgb[0] == r && rgb[1] == g && rgb[2] == b ? 1 : 0;
  }
  return count;
}

// A tree that shows in the tree pane in one flat colour: magenta bark.
TreeState MagentaTree() {
  TreeState state = GrownTreeState();
  state.lighting = false;
  state.colours.barkAmbient = {1.0f, 0.0f, 1.0f, 1.0f};
  state.camera.eye = {0.1, 0.8, 2.4};
  return state;
}

TEST_F(FileTest, OpeningAnotherFileChangesOnlyTheTitleAndTheRecentFileList) {
  MakeState();
  const State before = Now();
  TempFile file("leaf.dat", "not read\n");
  {
    ModalDriver open = TypeIntoOpenDialog(simulator, file.Path());
    ChooseMenuItem(res::ID_FILE_OPEN);
  }
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "*leaf.dat - Dendrix");
  EXPECT_EQ(History(), std::vector<std::string>{file.Path()});
  ExpectSame(Now(), before);
  EXPECT_EQ(file.Contents(), "not read\n");
}

TEST_F(FileTest, AFileThatCannotBeOpenedIsReportedAndChangesNothing) {
  bool reported = false;
  {
    ModalDriver answer([&] {
      const wxRect box = ShownWindow("Dendrix");
      if (box.IsEmpty()) return false;
      reported = true;
      simulator.MouseMove(box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
      simulator.Char(WXK_RETURN);
      return true;
    });
    EXPECT_FALSE(App().OpenDocumentFile("/nonexistent folder/tree.txt"));
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Untitled - Dendrix");
  EXPECT_TRUE(History().empty());
}

TEST_F(FileTest, TheRecentFileListKeepsFourAndIsSavedAtExit) {
  std::vector<std::unique_ptr<TempFile>> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back(std::make_unique<TempFile>("f" + std::to_string(i), ""));
    ASSERT_TRUE(App().OpenDocumentFile(files.back()->Path()));
  }
  const std::vector<std::string> newestFirst = {files[4]->Path(), files[3]->Path(),
                                                files[2]->Path(), files[1]->Path()};
  EXPECT_EQ(History(), newestFirst);

  CloseFrame();
  App().ExitInstance();
  // The settings live under the settings key and the application name.
  wxFileConfig settings("Dendrix", wxEmptyString, SettingsFilePath(), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
  EXPECT_TRUE(SettingsFilePath().Contains(wxString::FromUTF8(res::kSettingsKey)));
  EXPECT_EQ(settings.Read("/RecentFiles/file1").utf8_string(), newestFirst[0]);
  EXPECT_EQ(settings.Read("/RecentFiles/file4").utf8_string(), newestFirst[3]);

  // The next start-up reads them back.
  ASSERT_TRUE(App().StartUp(Options()));
  EXPECT_EQ(History(), newestFirst);
}

TEST_F(FileTest, ShortcutsWithoutAnEffectChangeNothing) {
  TempFile file("keep.txt", "precious contents\n");
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  MakeState();
  const State before = Now();
  const std::pair<int, int> keys[] = {
      {'c', wxMOD_CONTROL},      {'x', wxMOD_CONTROL},      {'v', wxMOD_CONTROL},
      {'p', wxMOD_CONTROL},      {WXK_INSERT, wxMOD_CONTROL}, {WXK_INSERT, wxMOD_SHIFT},
      {WXK_DELETE, wxMOD_SHIFT},
  };
  for (const auto& [key, modifiers] : keys) PressKey(TreeCanvas(), key, modifiers);
  // F20 after them all: once it has taken effect, they have been handled.
  PressKey(TreeCanvas(), WXK_F20);
  State expected = before;
  expected.handle0 = !before.handle0;
  ExpectSame(Now(), expected);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "*keep.txt - Dendrix");
  EXPECT_EQ(file.Contents(), "precious contents\n");
  EXPECT_EQ(wxTopLevelWindows.size(), 1u) << "a shortcut opened a window";
}

TEST_F(FileTest, OpeningATreeFileShowsItsTree) {
  const TreeState state = MagentaTree();
  TempFile file("oak.dendrix", TreeFileText(state));
  MakeState();  // with a stroke of its own, and turning
  Frame().Work().StartTimer(CSceneWindows::kAutoRotateTimerId, CSceneWindows::kAutoRotatePeriodMs);
  App().Document()->Modify(false);
  {
    ModalDriver open = TypeIntoOpenDialog(simulator, file.Path());
    ChooseMenuItem(res::ID_FILE_OPEN);
  }
  EXPECT_EQ(Tree(), state);
  EXPECT_FALSE(Frame().Work().IsTimerRunning(CSceneWindows::kAutoRotateTimerId));
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "oak.dendrix - Dendrix");
  EXPECT_EQ(History(), std::vector<std::string>{file.Path()});
  WaitUntil([&] { return CountColour(ScreenImage(TreeCanvas()), 255, 0, 255) > 200; },
            "the magenta tree");
}

// A tree file that is not valid: one message, and the tree, the title and
// the recent files stay as they were; at start-up the program starts
// without it.
TEST_F(FileTest, AnInvalidTreeFileIsReportedAndChangesNothing) {
  std::string text;
  for (const TreeFileCase& c : MalformedTreeFiles()) {
    if (c.name == std::string("length-ratio")) text = c.text;
  }
  TempFile file("bad.dendrix", text);
  MakeState();
  const TreeState before = Tree();
  bool reported = false;
  {
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    EXPECT_FALSE(App().OpenDocumentFile(file.Path()));
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(Tree(), before);
  EXPECT_TRUE(History().empty());
  WaitUntil([&] { return Frame().GetTitle() == "*Untitled - Dendrix"; }, "the title");

  CloseFrame();
  App().ExitInstance();
  CommandLineOptions options;
  options.file = file.Path();
  {
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    ASSERT_TRUE(App().StartUp(options));
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Untitled - Dendrix");
  EXPECT_TRUE(Tree().SameTree(TreeState()));
}

// Saving a document opened from a file that is not a tree file asks for a
// name and leaves that file alone; once the document has its tree file,
// Ctrl+S writes to it without asking. The star marks unsaved changes.
TEST_F(FileTest, SaveAsksForATreeFileOnceThenSavesInPlace) {
  TempFile notes("notes.txt", "precious contents\n");
  ASSERT_TRUE(App().OpenDocumentFile(notes.Path()));
  MakeState();
  WaitUntil([&] { return Frame().GetTitle() == "*notes.txt - Dendrix"; }, "the star");
  const std::string path = notes.Path().substr(0, notes.Path().rfind('/')) + "/saved";
  {
    // The name given without its extension gets it.
    ModalDriver save = TypeIntoFileDialog(simulator, res::kSaveAsDialogTitle, path);
    ChooseMenuItem(res::ID_FILE_SAVE);
  }
  TreeState saved;
  std::string error;
  ASSERT_TRUE(ReadTreeFile(path + ".dendrix", saved, error)) << error;
  EXPECT_EQ(saved, Tree());
  EXPECT_EQ(notes.Contents(), "precious contents\n");
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "saved.dendrix - Dendrix");
  EXPECT_EQ(History(), (std::vector<std::string>{path + ".dendrix", notes.Path()}));

  PressKey(TreeCanvas(), WXK_F20);  // handle 0 off
  WaitUntil([&] { return Frame().GetTitle() == "*saved.dendrix - Dendrix"; }, "the star");
  PressKey(TreeCanvas(), 's', wxMOD_CONTROL);
  ASSERT_TRUE(ReadTreeFile(path + ".dendrix", saved, error)) << error;
  EXPECT_FALSE(saved.rule.records[2].active);
  EXPECT_EQ(saved, Tree());
  WaitUntil([&] { return Frame().GetTitle() == "saved.dendrix - Dendrix"; }, "no star");
}

// Closing with unsaved changes asks: Cancel keeps the program running,
// Don't Save closes it. A change undone is no change.
TEST_F(FileTest, ClosingWithUnsavedChangesAsksFirst) {
  ClickTool(res::ID_TOGGLE_HANDLE_1);
  ClickTool(res::ID_TOGGLE_HANDLE_1);
  EXPECT_FALSE(App().Document()->IsModified());
  MakeState();
  const TreeState before = Tree();
  bool asked = false;
  {
    ModalDriver cancel = AnswerMessage(simulator, kCancel, wxMOD_NONE, asked);
    ChooseMenuItem(res::ID_APP_EXIT);
  }
  EXPECT_TRUE(asked);
  Settle();
  ASSERT_TRUE(FrameOpen());
  EXPECT_EQ(Tree(), before);
  {
    ModalDriver dontSave = AnswerMessage(simulator, kDontSave, wxMOD_ALT, asked);
    ChooseMenuItem(res::ID_APP_EXIT);
  }
  EXPECT_TRUE(asked);
  WaitUntil([this] { return !FrameOpen(); }, "the frame to close");
}

// New over unsaved changes asks; Save writes them to the document's tree
// file, and then the tree is the default one in an untitled document.
TEST_F(FileTest, NewAsksSavesAndStartsFromTheDefaults) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  ClickTool(res::ID_TOGGLE_HANDLE_3);
  bool asked = false;
  {
    ModalDriver save = AnswerMessage(simulator, kSave, wxMOD_NONE, asked);
    ChooseMenuItem(res::ID_FILE_NEW);
  }
  EXPECT_TRUE(asked);
  TreeState saved;
  std::string error;
  ASSERT_TRUE(ReadTreeFile(file.Path(), saved, error)) << error;
  EXPECT_TRUE(saved.rule.records[5].active);
  EXPECT_EQ(Tree(), TreeState());
  EXPECT_EQ(Frame().GetTitle().utf8_string(), "Untitled - Dendrix");

  // Without changes New asks nothing.
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  ChooseMenuItem(res::ID_FILE_NEW);
  EXPECT_EQ(Tree(), TreeState());
}

// The picture is what the tree pane shows; the user is told while it is
// drawn.
TEST_F(FileTest, SavePictureWritesWhatTheTreePaneShows) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  const std::string path = file.Path().substr(0, file.Path().rfind('/')) + "/oak.png";
  // The picture is drawn as a scene of the pane; a notice is read while it
  // is drawn.
  EventOrder order(TreeCanvas());
  bool noticeRead = false;
  order.duringPaint = [&] {
    const wxRect notice = ShownWindow("Saving the picture to \"oak.png\"...");
    if (TreeWindow().inScene && !notice.IsEmpty()) noticeRead = ShowsTextWithinMargin(notice, 20);
  };
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kSavePictureDialogTitle, path);
    ChooseMenuItem(res::ID_SAVE_PICTURE);
  }
  EXPECT_TRUE(noticeRead) << "the notice was not drawn before the picture";
  wxImage picture;
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
  EXPECT_GT(CountColour(picture, 255, 0, 255), 200);
  // Once the dialog has left the screen.
  WaitUntil(
      [&] {
        const wxImage screen = ScreenImage(TreeCanvas());
        return screen.GetSize() == picture.GetSize() &&
               std::memcmp(screen.GetData(), picture.GetData(),
                           3 * static_cast<std::size_t>(screen.GetWidth()) * screen.GetHeight()) == 0;
      },
      "the tree pane to show the picture");
}

// The recent files show in the File menu between its last separators, and
// open from there; one that has gone is reported and leaves the list.
TEST_F(FileTest, TheRecentFilesOpenFromTheFileMenu) {
  TempFile oak("oak & ash.dendrix", TreeFileText(MagentaTree()));
  TempFile gone("gone.txt", "");
  ASSERT_TRUE(App().OpenDocumentFile(oak.Path()));
  ASSERT_TRUE(App().OpenDocumentFile(gone.Path()));
  wxMenu* menu = nullptr;
  Frame().GetMenuBar()->FindItem(res::ID_FILE_OPEN, &menu);
  const auto label = [&](int position) {
    return menu->FindItemByPosition(position)->GetItemLabel().utf8_string();
  };
  EXPECT_EQ(label(8), "&1 " + gone.Path());
  EXPECT_EQ(label(9), "&2 " + oak.Path().substr(0, oak.Path().find('&')) + "&&" +
                          oak.Path().substr(oak.Path().find('&') + 1));
  EXPECT_TRUE(menu->FindItemByPosition(10)->IsSeparator());

  ChooseMenuItem(res::ID_FILE_MRU_FILE1 + 1);
  EXPECT_EQ(Tree(), MagentaTree());
  EXPECT_EQ(History(), (std::vector<std::string>{oak.Path(), gone.Path()}));

  std::remove(gone.Path().c_str());
  bool reported = false;
  {
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    ChooseMenuItem(res::ID_FILE_MRU_FILE1 + 1);
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(History(), std::vector<std::string>{oak.Path()});
  EXPECT_EQ(menu->FindItemByPosition(9)->IsSeparator(), true);
}

// The triangles of each material of the glTF file at path, by name.
std::map<std::string, std::size_t> GltfTriangles(const std::string& path) {
  GltfReader loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool binary = path.ends_with(".glb");
  EXPECT_TRUE(binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                     : loader.LoadASCIIFromFile(&model, &error, &warning, path))
      << error;
  std::map<std::string, std::size_t> triangles;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      triangles[model.materials.at(primitive.material).name] += model.accessors.at(primitive.indices).count / 3;
    }
  }
  return triangles;
}

// The exports that follow make the tree pane's boxes, whose triangles are
// the pane's.
void ExportBoxes() {
  ExportChoices choices = KeptExportChoices();
  choices.round = false;
  KeepExportChoices(choices);
}

// The triangles of each colour pair of the tree the tree pane shows.
std::map<std::string, std::size_t> PaneTriangles() {
  TreeMeshArrays arrays;
  EXPECT_TRUE(GenerateTreeMeshArrays(CaptureExportedTree().shape, arrays));
  std::map<std::string, std::size_t> triangles;
  for (ColourPair pair : arrays.trianglePairs) ++triangles[MaterialName(pair)];
  return triangles;
}

// The export writes the tree the pane shows, in the format of the chosen
// type (glTF binary first) or of the extension typed, and changes nothing
// of the document.
TEST_F(FileTest, ExportWritesTheTreeOfThePaneAndLeavesTheDocumentAlone) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  const std::string folder = file.Path().substr(0, file.Path().rfind('/'));
  ExportBoxes();
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/exported");
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  std::map<std::string, std::size_t> pane = PaneTriangles();
  EXPECT_EQ(pane.size(), 2u);
  EXPECT_EQ(GltfTriangles(folder + "/exported.glb"), pane);
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/exported.obj");
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  std::ifstream obj(folder + "/exported.obj");
  std::size_t faces = 0;
  for (std::string line; std::getline(obj, line);) faces += line.rfind("f ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(faces, pane["bark"] + pane["leaf"]);
  EXPECT_NE(ReadFile(folder + "/exported.mtl").find("newmtl bark"), std::string::npos);

  EXPECT_EQ(Frame().GetTitle().utf8_string(), "oak.dendrix - Dendrix");
  EXPECT_FALSE(App().Document()->IsModified());
  EXPECT_EQ(History(), std::vector<std::string>{file.Path()});
  EXPECT_EQ(file.Contents(), TreeFileText(MagentaTree()));
}

// Picks a type in the list of each file dialog while it lives, as the user
// would before typing a name.
class TypePicker : public wxModalDialogHook {
 public:
  explicit TypePicker(int type) : type_(type) { Register(); }
  ~TypePicker() override { Unregister(); }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) files->SetFilterIndex(type_);
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  int type_;
};

// The type picked in the list decides the format: a name typed with another
// type's extension gets the picked type's instead. The question about
// replacing files covers every file the export writes (an OBJ's material
// library too), and the status bar tells what was written.
TEST_F(FileTest, TheTypePickedInTheExportDialogDecidesTheFormat) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  const std::string folder = file.Path().substr(0, file.Path().rfind('/'));
  std::ofstream(folder + "/exported.mtl") << "kept";
  constexpr int kObjType = 2;
  const TypePicker obj(kObjType);
  bool asked = false;
  {
    // No, the default answer, keeps the file.
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/exported.glb");
    ModalDriver keep = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, asked);
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_TRUE(asked) << "replacing exported.mtl was not asked";
  EXPECT_EQ(ReadFile(folder + "/exported.mtl"), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder + "/exported.obj"));
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/exported.glb");
    ModalDriver replace = AnswerMessage(simulator, 'y', wxMOD_ALT, asked);
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_TRUE(asked);
  EXPECT_FALSE(std::filesystem::exists(folder + "/exported.glb")) << "a format that was not chosen";
  EXPECT_NE(ReadFile(folder + "/exported.obj").find("mtllib exported.mtl"), std::string::npos);
  EXPECT_NE(ReadFile(folder + "/exported.mtl").find("newmtl"), std::string::npos);
  const std::string said = Frame().GetStatusBar()->GetStatusText(0).utf8_string();
  EXPECT_EQ(said.rfind("Wrote \"exported.mtl\", \"exported_bark.png\", \"exported_leaf.png\" and "
                       "\"exported.obj\" (", 0),
            0u)
      << said;
}

// The name that a save dialog's answer comes to, by the type picked.
TEST(SavePathTest, ThePickedTypeDecidesAndTheOfferedOneGivesWayToATypedExtension) {
  const wxArrayString types = [] {
    wxArrayString extensions;
    for (const char* extension : {".glb", ".gltf", ".obj"}) extensions.push_back(extension);
    return extensions;
  }();
  const struct {
    const char* typed;
    int chosen;
    const char* path;
  } cases[] = {
      {"/t/tree", 0, "/t/tree.glb"},          // no extension: the chosen type's
      {"/t/tree.glb", 0, "/t/tree.glb"},
      {"/t/tree.OBJ", 0, "/t/tree.OBJ"},      // the offered type gives way to the one typed
      {"/t/tree.glb", 2, "/t/tree.obj"},      // a type picked replaces another's extension
      {"/t/tree.GLB", 1, "/t/tree.gltf"},
      {"/t/tree.obj", 2, "/t/tree.obj"},
      {"/t/tree.png", 2, "/t/tree.png.obj"},  // an extension of no type is part of the name
      {"/t/tree.glb", -1, "/t/tree.glb"},     // no type chosen
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathOfChosenType(c.typed, types, c.chosen, 0), c.path) << c.typed << " as type " << c.chosen;
  }
}

// A tree of some hundred thousand triangles, exported on a thread of its
// own while the progress dialog (if it takes long enough to show) lets the
// program go on, is written whole.
TEST_F(FileTest, ABigTreeIsExportedWhole) {
  TreeState big = TreeState();
  big.polygonMode = false;
  for (int k = 0; k < CBranchModel::kHandleCount; ++k) big.rule.records[k + 2].active = true;
  for (int i = 0; i < 8; ++i) big.stroke.push_back({0.03 * i - 0.1, 0.2 * i - 0.1, 0.0});
  TempFile file("big.dendrix", TreeFileText(big));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  ASSERT_GT(CTreeMesh(CaptureExportedTree().shape).TriangleCount(), 300'000u);
  const std::string path = file.Path().substr(0, file.Path().rfind('/')) + "/big.gltf";
  ExportBoxes();
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, path);
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_EQ(GltfTriangles(path), PaneTriangles());
}

// The export's progress dialog, or null while there is none.
const wxGenericProgressDialog* ProgressDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (const auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window)) return dialog;
  }
  return nullptr;
}

// The progress dialog, once it shows, holds the program's other windows off
// until the export has ended, also once the export has reported all of its
// progress (it still moves its files into place then). The export here
// reports all of it once the dialog shows, and ends once the test has
// looked.
TEST_F(FileTest, TheProgressDialogHoldsTheOtherWindowsOffUntilTheExportEnds) {
  std::atomic<bool> dialogShown{false}, allReported{false}, looked{false};
  bool held = false;
  ModalDriver watch([&] {
    const wxGenericProgressDialog* dialog = ProgressDialog();
    if (!dialog) return false;
    dialogShown = true;
    dialogShown.notify_one();
    // Not before the dialog shows the last report.
    if (!allReported || dialog->GetValue() + 1 < dialog->GetRange()) return false;
    held = dialog->IsShown() && !Frame().IsEnabled();
    looked = true;
    looked.notify_one();
    return true;
  });
  const ExportOutcome outcome = RunExport(&Frame(), "tree.glb", [&](const ExportProgress& progress) {
    progress(0.5);
    dialogShown.wait(false);
    progress(1.0);
    allReported = true;
    looked.wait(false);
    return ExportOutcome::kWritten;
  });
  EXPECT_EQ(outcome, ExportOutcome::kWritten);
  EXPECT_TRUE(held) << "the other windows came back before the export ended";
  EXPECT_TRUE(Frame().IsEnabled());
}

// While an export runs the tree pane draws no scene, so that however long
// its frame takes the progress dialog is drawn at once: a paint that the
// window system asks for meanwhile (where the file dialog was) puts the
// pane's last frame back, and leaves nothing owed. The export ends once the
// dialog has been drawn and that paint has been made.
TEST_F(FileTest, WhileAnExportRunsTheTreePanePutsItsLastFrameBack) {
  TempFile oak("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(oak.Path()));
  // The light tree's frame is kept as a heavy tree's would be.
  TreeWindow().keepFramesFrom = std::chrono::steady_clock::duration::zero();
  RepaintPane(TreeWindow());
  ASSERT_TRUE(TreeWindow().lastFrame.data);
  EventOrder order(TreeCanvas());
  int scenes = 0, framesPutBack = 0;
  order.duringPaint = [&] { ++(TreeWindow().inScene ? scenes : framesPutBack); };
  std::atomic<bool> painted{false};
  ModalDriver watch([&] {
    const wxRect shown = ShownWindow(res::kExportDialogTitle);
    if (!ProgressDialog() || shown.IsEmpty() || !DrawnLight(shown)) return false;
    TreeCanvas().Surface().RepaintNow();  // as a closing dialog uncovers it
    painted = true;
    painted.notify_one();
    return true;
  });
  const ExportOutcome outcome = RunExport(&Frame(), "tree.glb", [&](const ExportProgress& progress) {
    progress(0.5);
    painted.wait(false);
    return ExportOutcome::kWritten;
  });
  EXPECT_EQ(outcome, ExportOutcome::kWritten);
  EXPECT_EQ(scenes, 0) << "the tree was drawn while the export ran";
  EXPECT_GE(framesPutBack, 1);
  EXPECT_FALSE(TreeWindow().repaintOwed);
  EXPECT_GT(CountColour(ScreenImage(TreeCanvas()), 255, 0, 255), 200) << "the tree is not on screen";
}

// Cancel in the progress dialog stops the export, which leaves the file
// there before as it was. The export holds its first report until the
// dialog has taken the click, and then until the click has reached it.
TEST_F(FileTest, TheProgressDialogsCancelStopsTheExport) {
  TempFile file("tree.glb", "kept");
  TempFile oak("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(oak.Path()));
  std::atomic<bool> clicked{false};
  ModalDriver cancel([&] {
    const wxRect shown = ShownWindow(res::kExportDialogTitle);
    const wxGenericProgressDialog* dialog = ProgressDialog();
    if (!dialog || shown.IsEmpty() || !DrawnLight(shown)) return false;
    if (!dialog->WasCancelled()) {
      const wxRect button = dialog->FindWindow(wxID_CANCEL)->GetScreenRect();
      simulator.MouseMove(button.GetPosition() + button.GetSize() / 2);
      simulator.MouseClick();
      return false;
    }
    clicked = true;
    clicked.notify_one();
    return true;
  });
  const ExportedTree tree = CaptureExportedTree();
  std::string error;
  const ExportOutcome outcome = RunExport(&Frame(), "tree.glb", [&](const ExportProgress& progress) {
    return ExportTreeMesh(
        tree, file.Path(),
        [&](double done) {
          clicked.wait(false);
          // The dialog's update that took the click passes it on as it returns.
          while (progress(done)) std::this_thread::yield();
          return false;
        },
        error);
  });
  EXPECT_EQ(outcome, ExportOutcome::kCancelled) << error;
  EXPECT_EQ(file.Contents(), "kept");
  const std::filesystem::directory_iterator folder(file.Path().substr(0, file.Path().rfind('/')));
  EXPECT_EQ(std::distance(begin(folder), end(folder)), 1) << "a file was left beside it";
}

// Without a tree there is nothing to export: the user is told so, and no
// file dialog opens (nothing here would answer it). A file that cannot be
// written is reported.
TEST_F(FileTest, ExportsThatCannotBeMadeAreReported) {
  bool reported = false;
  {
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_TRUE(reported);

  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  {
    // /proc takes no new files.
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, "/proc/oak.glb");
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_TRUE(reported);
  EXPECT_FALSE(std::filesystem::exists("/proc/oak.glb"));
}

// The file dialog that the program shows, while it shows one (the file
// dialogs are not among wxTopLevelWindows).
class FileDialogWatch : public wxModalDialogHook {
 public:
  FileDialogWatch() { Register(); }
  ~FileDialogWatch() override { Unregister(); }
  wxFileDialog* shown = nullptr;

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) shown = files;
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dialog == shown) shown = nullptr;
  }
};

// The export dialog's own controls (ExportChoicesHook) in the file dialog
// shown; all null while there is none.
struct ExportControls {
  wxCheckBox* round = nullptr;
  wxCheckBox* textures = nullptr;
  std::vector<wxTextCtrl*> files;  // the bark's, the leaf's
  std::vector<wxButton*> browse;
  wxCheckBox* tint = nullptr;
  wxChoice* lods = nullptr;
  wxCheckBox* billboard = nullptr;
};

ExportControls ShownExportControls(const FileDialogWatch& watch) {
  ExportControls controls;
  if (!watch.shown || !watch.shown->GetExtraControl()) return controls;
  for (wxWindow* control : watch.shown->GetExtraControl()->GetChildren()) {
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
      const wxString label = box->GetLabel();
      (label == "Billboard" ? controls.billboard
       : label == "Tint"    ? controls.tint
       : label == "Round"   ? controls.round
                            : controls.textures) = box;
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(control)) {
      controls.files.push_back(text);
    } else if (auto* button = dynamic_cast<wxButton*>(control)) {
      controls.browse.push_back(button);
    } else if (auto* choice = dynamic_cast<wxChoice*>(control)) {
      controls.lods = choice;
    }
  }
  return controls;
}

// What the export dialog's controls are to say when it is accepted.
struct ExportSetting {
  bool textures;
  std::string bark;
  bool tint;
  int lods;
  bool billboard;
  bool round = true;
};

void SetExportControls(const FileDialogWatch& watch, const ExportSetting& setting) {
  const ExportControls controls = ShownExportControls(watch);
  ASSERT_TRUE(controls.round && controls.textures && controls.tint && controls.lods && controls.billboard &&
              controls.files.size() == 2);
  controls.round->SetValue(setting.round);
  controls.textures->SetValue(setting.textures);
  controls.files[0]->SetValue(wxString::FromUTF8(setting.bark));
  controls.tint->SetValue(setting.tint);
  controls.lods->SetSelection(setting.lods);
  controls.billboard->SetValue(setting.billboard);
}

// A PNG file of one colour, as a user's texture.
std::string UserTexture(const std::string& path) {
  RgbaPicture picture{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200)};
  std::vector<unsigned char> png;
  std::string error;
  EXPECT_TRUE(EncodePng(picture, png, error)) << error;
  const std::string bytes(png.begin(), png.end());
  EXPECT_TRUE(WriteFile(path, bytes));
  return bytes;
}

// The export writes what its dialog's own controls say: round branches or
// boxes, textures or plain colours, the user's bark texture, tinted by the
// tree's colour or as it is, lighter levels, a billboard (drawn by the
// export). The choices are kept,
// and the next export's dialog starts from them.
TEST_F(FileTest, TheExportDialogsChoicesShapeTheExportAndAreKept) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  const std::string folder = file.Path().substr(0, file.Path().rfind('/'));
  const FileDialogWatch watch;
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/plain.glb",
                                          [&] { SetExportControls(watch, {false, "", true, 2, true, false}); });
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  GltfReader loader;
  tinygltf::Model model;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, folder + "/plain.glb")) << error;
  EXPECT_TRUE(model.images.empty());
  const tinygltf::Node& root = model.nodes.at(model.scenes.at(0).nodes.at(0));
  // Without textures there is no billboard, which is a picture.
  ASSERT_EQ(root.children.size(), 3u);
  std::size_t previous = SIZE_MAX;
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    const tinygltf::Node& node = model.nodes.at(root.children[level]);
    EXPECT_EQ(node.name, root.name + "_LOD" + std::to_string(level));
    std::size_t triangles = 0;
    for (const tinygltf::Primitive& primitive : model.meshes.at(node.mesh).primitives) {
      EXPECT_EQ(primitive.attributes.count("TEXCOORD_0"), 0u);
      EXPECT_EQ(primitive.attributes.count("TANGENT"), 0u) << "boxes have no tangents";
      triangles += model.accessors.at(primitive.indices).count / 3;
    }
    EXPECT_LT(triangles, previous);
    previous = triangles;
  }
  EXPECT_EQ(Frame().GetStatusBar()->GetStatusText(0).utf8_string().rfind("Wrote \"plain.glb\" (", 0), 0u);

  // The next export starts from these choices; with a texture of the
  // user's for the bark, a billboard and OBJ this time.
  const std::string bark = UserTexture(folder + "/my bark.png");
  ExportSetting shown{};
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, folder + "/tree.obj", [&] {
      const ExportControls controls = ShownExportControls(watch);
      shown = {controls.textures->GetValue(), controls.files[0]->GetValue().utf8_string(),
               controls.tint->GetValue(), controls.lods->GetSelection(), controls.billboard->GetValue(),
               controls.round->GetValue()};
      SetExportControls(watch, {true, Typed(folder + "/my bark.png"), false, 0, true});
    });
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_FALSE(shown.round);
  EXPECT_FALSE(shown.textures);
  EXPECT_TRUE(shown.tint);
  EXPECT_EQ(shown.lods, 2);
  EXPECT_TRUE(shown.billboard);
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(folder + "/tree.obj", 0);
  ASSERT_TRUE(scene) << importer.GetErrorString();
  std::map<std::string, std::string> pictures;
  std::map<std::string, aiColor3D> colours;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    EXPECT_TRUE(scene->mMeshes[m]->HasTextureCoords(0));
    const aiMaterial& material = *scene->mMaterials[scene->mMeshes[m]->mMaterialIndex];
    aiString name, picture;
    material.Get(AI_MATKEY_NAME, name);
    EXPECT_EQ(material.GetTexture(aiTextureType_DIFFUSE, 0, &picture), AI_SUCCESS) << name.C_Str();
    pictures[name.C_Str()] = picture.C_Str();
    material.Get(AI_MATKEY_COLOR_DIFFUSE, colours[name.C_Str()]);
  }
  // The user's bark as it is, untinted; Dendrix's own leaf in the leaves' colour.
  EXPECT_EQ(colours["bark"], aiColor3D(1.0f, 1.0f, 1.0f));
  EXPECT_NE(colours["leaf"], aiColor3D(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(pictures["bark"], "tree_bark.png");
  EXPECT_EQ(pictures["leaf"], "tree_leaf.png");
  EXPECT_EQ(ReadFile(folder + "/tree_bark.png"), bark) << "the user's bark texture, as it was";
  EXPECT_NE(ReadFile(folder + "/tree_leaf.png"), bark);
  const aiScene* billboard = importer.ReadFile(folder + "/tree_LOD1.obj", 0);
  ASSERT_TRUE(billboard) << importer.GetErrorString();
  aiString name;
  billboard->mMaterials[billboard->mMeshes[0]->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
  EXPECT_STREQ(name.C_Str(), "billboard");
  EXPECT_EQ(billboard->mMeshes[0]->mNumFaces, 4u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/tree_billboard.png"));

  // Kept among the settings, for the next session too.
  CloseFrame();
  App().ExitInstance();
  ASSERT_TRUE(App().StartUp(Options()));
  wxConfigBase* settings = wxConfigBase::Get();
  EXPECT_TRUE(settings->ReadBool("/Export/textures", false));
  EXPECT_EQ(settings->Read("/Export/barkTexture").utf8_string(), folder + "/my bark.png");
  EXPECT_EQ(settings->ReadLong("/Export/lods", -1), 0);
  EXPECT_FALSE(settings->ReadBool("/Export/tint", true));
}

// Records the message of each message box the program shows.
class MessageRecorder : public wxModalDialogHook {
 public:
  MessageRecorder() { Register(); }
  ~MessageRecorder() override { Unregister(); }
  std::vector<std::string> messages;

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) messages.push_back(box->GetMessage().utf8_string());
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}
};

// A texture file that cannot be used is reported, naming it, before
// anything is written, and the export dialog comes back with the choices
// given; there, Textures greys what needs them.
TEST_F(FileTest, ATextureThatCannotBeUsedIsReportedAndTheDialogComesBack) {
  TempFile file("oak.dendrix", TreeFileText(MagentaTree()));
  ASSERT_TRUE(App().OpenDocumentFile(file.Path()));
  const std::string folder = file.Path().substr(0, file.Path().rfind('/'));
  const std::string leaf = folder + "/leaf.png";
  ASSERT_TRUE(WriteFile(leaf, "not a picture"));
  // The export goes into an empty folder of its own, which the dialog that
  // comes back lists: GTK 3's file list leaks the sort keys it makes for the
  // files of the folder it shows there (128 bytes for each of oak.dendrix
  // and leaf.png, which the sanitizer build reports).
  const std::string out = folder + "/out";
  std::filesystem::create_directory(out);
  const MessageRecorder recorder;
  const FileDialogWatch watch;
  bool reported = false;
  std::string leafShown;
  bool greyed = false;
  {
    ModalDriver save = TypeIntoFileDialog(simulator, res::kExportDialogTitle, out + "/tree.glb", [&] {
      SetExportControls(watch, {true, "", false, 1, true});
      ShownExportControls(watch).files[1]->SetValue(wxString::FromUTF8(leaf));
    });
    ModalDriver answer = AnswerMessage(simulator, WXK_RETURN, wxMOD_NONE, reported);
    ModalDriver again([&] {
      const wxRect dialog = ShownWindow(res::kExportDialogTitle);
      if (!reported || dialog.IsEmpty() || !DrawnLight(dialog)) return false;
      const ExportControls controls = ShownExportControls(watch);
      if (leafShown.empty()) {
        leafShown = controls.files[1]->GetValue().utf8_string();
        const wxRect box = controls.textures->GetScreenRect();
        simulator.MouseMove(box.GetPosition() + wxPoint(box.height / 2, box.height / 2));
        simulator.MouseClick();
        return false;
      }
      if (controls.textures->GetValue()) return false;  // the click is still on its way
      greyed = !controls.files[0]->IsEnabled() && !controls.files[1]->IsEnabled() &&
               !controls.browse[0]->IsEnabled() && !controls.tint->IsEnabled() && !controls.billboard->IsEnabled() &&
               controls.lods->IsEnabled();
      simulator.Char(WXK_ESCAPE);
      return true;
    });
    ChooseMenuItem(res::ID_EXPORT_TREE);
  }
  EXPECT_TRUE(reported);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].find("the leaf texture " + leaf + " cannot be used: it is not a PNG picture"),
            std::string::npos)
      << recorder.messages[0];
  EXPECT_EQ(leafShown, leaf);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(std::filesystem::is_empty(out)) << "something was written";
}

}  // namespace
