#pragma once

// The desktop program's resources: command and resource identifiers, the
// string table, menu 128, toolbar 128 and accelerator table 128, as data
// that the main frame builds its bars from.

#include <wx/defs.h>

#include <span>

#include "Version.h"

namespace res {

// Resource and command numbers are 16-bit values from 32768 up, as the
// resources have always numbered them; wxWidgets takes window and menu ids
// below 32767 only, so each number is used with 32768 subtracted.
constexpr int WxId(int resourceNumber) { return resourceNumber - 32768; }

// ---- resource identifiers ----
constexpr int IDR_MAINFRAME = 128;  // menu, toolbar, accelerators, icon, template
constexpr int IDD_ABOUTBOX = 100;

// ---- commands of this program ----
constexpr int ID_TOGGLE_HANDLE_3 = WxId(32781);  // "#4"
constexpr int ID_TOGGLE_HANDLE_2 = WxId(32782);  // "#3"
constexpr int ID_LIGHTING_ON = WxId(32787);
constexpr int ID_POLYGON_RENDERING = WxId(32788);
constexpr int ID_TOGGLE_HANDLE_1 = WxId(32790);  // "#2"
constexpr int ID_TOGGLE_HANDLE_0 = WxId(32791);  // "#1"
constexpr int ID_TREE_RENDERING = WxId(32799);
constexpr int ID_LEAF_COLOR = WxId(32800);
constexpr int ID_BRANCH_COLOR = WxId(32804);
constexpr int ID_SAVE_PICTURE = WxId(32805);
constexpr int ID_EXPORT_TREE = WxId(32806);
constexpr int ID_AUTO_ROTATION = WxId(32810);  // View: the tree turns, or is paused
constexpr int ID_FRAME_TREE = WxId(32811);     // View: the whole tree in the tree pane
constexpr int ID_HELP_KEYS = WxId(32812);      // Help: the keyboard and mouse
constexpr int ID_VARIATION = WxId(32813);      // RenderMode: the variation window
constexpr int ID_FULL_DETAIL = WxId(32814);    // View: every frame of the moving tree shows every twig
constexpr int ID_SHOW_WINDOW = WxId(32815);    // View: the tree pane alone, full-screen
constexpr int ID_SMOOTH_VIEW = WxId(32816);    // View: round branches with bark and leaf cards
constexpr int ID_WIND = WxId(32817);           // View: a breeze sways the Smooth view's tree

// ---- framework commands and windows ----
constexpr int ID_FILE_NEW = WxId(57600);
constexpr int ID_FILE_OPEN = WxId(57601);
constexpr int ID_FILE_SAVE = WxId(57603);
constexpr int ID_FILE_SAVE_AS = WxId(57604);
// The recent files, ID_FILE_MRU_FILE1 up to ID_FILE_MRU_FILE1 + kRecentFileCount - 1.
constexpr int ID_FILE_MRU_FILE1 = WxId(57616);
constexpr int ID_FILE_PRINT = WxId(57607);
constexpr int ID_EDIT_COPY = WxId(57634);
constexpr int ID_EDIT_CUT = WxId(57635);
constexpr int ID_EDIT_PASTE = WxId(57637);
constexpr int ID_EDIT_UNDO = WxId(57643);
constexpr int ID_EDIT_REDO = WxId(57644);
constexpr int ID_APP_ABOUT = WxId(57664);
constexpr int ID_APP_EXIT = WxId(57665);
constexpr int ID_NEXT_PANE = WxId(57680);
constexpr int ID_PREV_PANE = WxId(57681);
constexpr int ID_INDICATOR_CAPS = WxId(59137);
constexpr int ID_INDICATOR_NUM = WxId(59138);
constexpr int ID_INDICATOR_SCRL = WxId(59139);
// The View menu's commands are also the ids of the bars they show and hide.
constexpr int ID_VIEW_TOOLBAR = WxId(59392);
constexpr int ID_VIEW_STATUS_BAR = WxId(59393);
constexpr int AFX_IDW_PANE_FIRST = WxId(59648);  // the splitter

// The branch handle (0 to 3) a toggle command switches, or -1.
constexpr int HandleOfToggle(int command) {
  switch (command) {
    case ID_TOGGLE_HANDLE_0: return 0;
    case ID_TOGGLE_HANDLE_1: return 1;
    case ID_TOGGLE_HANDLE_2: return 2;
    case ID_TOGGLE_HANDLE_3: return 3;
    default: return -1;
  }
}

// ---- string table ----
constexpr const char* IDS_APP_TITLE = "Dendrix";  // string 57344
constexpr const char* IDS_IDLE_MESSAGE = "レディ";  // string 57345
// String 128, the document template: window title, document name, new-file
// name, filter name, filter extension, file-type id, file-type name.
constexpr const char* IDS_DOCUMENT_TEMPLATE =
    "Dendrix\n\nDendrix\n\n\nDendrix.Document\nDendrix.Document";
// The registry key of the per-user settings.
constexpr const char* kSettingsKey = "アプリケーション ウィザードで生成されたローカル アプリケーション";
constexpr int kRecentFileCount = 4;
// What the File menu shows in place of the recent files while there are none.
constexpr const char* kNoRecentFiles = "最近使ったファイル";
// The file dialogs. Open offers tree files first, and any other file, which
// opens as a document without a tree.
constexpr const char* kOpenDialogTitle = "開く";
constexpr const char* kOpenFilter = "Dendrix ツリー (*.dendrix)|*.dendrix|すべてのファイル (*)|*";
constexpr const char* kSaveAsDialogTitle = "名前を付けて保存";
constexpr const char* kTreeFileFilter = "Dendrix ツリー (*.dendrix)|*.dendrix";
constexpr const char* kSavePictureDialogTitle = "画像の保存";
constexpr const char* kPictureFilter = "PNG 画像 (*.png)|*.png";
// The export: its file dialog and progress dialog. The format follows the
// name's extension, the chosen type's when the name has none.
constexpr const char* kExportDialogTitle = "ツリーのエクスポート";
constexpr const char* kExportFilter =
    "glTF バイナリ (*.glb)|*.glb|glTF (*.gltf)|*.gltf|Wavefront OBJ (*.obj)|*.obj";

// What the toolbar says of a command's button: its status-bar prompt and its
// tooltip. Strings 32781 and 32791 have always given #4 and #1 the prompt
// "bar", and keep it.
struct ToolHelp {
  int command;
  const char* prompt;
  const char* tooltip;
};
constexpr ToolHelp kToolHelp[] = {
    {ID_TOGGLE_HANDLE_0, "bar", "Side branch 1 on or off"},
    {ID_TOGGLE_HANDLE_1, "Switch side branch 2 on or off", "Side branch 2 on or off"},
    {ID_TOGGLE_HANDLE_2, "Switch side branch 3 on or off", "Side branch 3 on or off"},
    {ID_TOGGLE_HANDLE_3, "bar", "Side branch 4 on or off"},
    {ID_TREE_RENDERING, "Draw the tree with bark and leaves", "Tree rendering"},
    {ID_POLYGON_RENDERING, "Draw the tree as plain colored boxes", "Polygon rendering"},
    {ID_LEAF_COLOR, "Choose the color of the leaves", "Leaf color"},
    {ID_BRANCH_COLOR, "Choose the color of the branches", "Branch color"},
};
// The help of a toolbar command, or null.
constexpr const ToolHelp* ToolHelpOf(int command) {
  for (const ToolHelp& help : kToolHelp) {
    if (help.command == command) return &help;
  }
  return nullptr;
}

// What the status bar says while the pointer rests on a handle point of the
// rule editor: the handle (the main axis, or side branch #1 to #4 as the
// toolbar names them), then what dragging the part does. Indexed by
// HandlePart (1 tip, 2 width point, 3 twist point).
constexpr const char* kAxisName = "Main axis";
constexpr const char* kSideBranchName = "Side branch #%d";
constexpr const char* kAxisTipHint = "tip: drag up or down to set the length of the axis's next segment";
constexpr const char* kPartHints[] = {
    nullptr,
    "tip: drag to aim the branch and set its length",
    "width point: drag outwards or inwards to set the width",
    "twist point: drag sideways to turn it about its own axis",
};

// The keyboard-and-mouse dialog (Help menu): each gesture or key, and what
// it does.
constexpr const char* kKeysDialogTitle = "キーボードとマウス";
struct KeyHelp {
  const char* keys;
  const char* does;
};
constexpr KeyHelp kKeysAndMouse[] = {
    {"Left drag in the tree pane", "plant a tree along the stroke; it turns after the release"},
    {"Left drag on a handle point", "edit the rule in the left pane (the status bar names the point)"},
    {"Right drag", "orbit the pane's camera"},
    {"Middle drag", "move the pane's camera nearer or farther"},
    {"Space", "pause or resume the turning"},
    {"Home", "show the whole tree"},
    {"F11", "the show window: the tree pane alone, full-screen (Escape there closes it)"},
    {"Ctrl+Z, Alt+Backspace", "undo"},
    {"Ctrl+Y, Ctrl+Shift+Z", "redo"},
    {"Ctrl+N, Ctrl+O, Ctrl+S", "new tree, open, save"},
    {"F6, Shift+F6", "the next or the previous pane"},
    {"F20", "side branch #1 on or off"},
};

// ---- menu 128 ----
struct MenuItem {
  int command;  // 0: separator
  const char* text;
};

struct Menu {
  const char* title;
  std::span<const MenuItem> items;
};

// Item texts in the resource's own form: an accelerator after the tab and
// the mnemonic marked with '&', possibly after the accelerator.
constexpr MenuItem kRenderModeMenu[] = {
    {ID_LIGHTING_ON, "Lighting on"},   {ID_POLYGON_RENDERING, "Polygon Rendering"},
    {ID_TREE_RENDERING, "Tree rendering"}, {0, nullptr},
    {ID_BRANCH_COLOR, "Branch Color"}, {ID_LEAF_COLOR, "Leaf Color"},
    {0, nullptr},                      {ID_VARIATION, "Variation..."},
};
// The recent files take the place of ID_FILE_MRU_FILE1's item, between the
// last two separators.
constexpr MenuItem kFileMenu[] = {
    {ID_FILE_NEW, "新規作成\tCtrl+N(&N)"},
    {ID_FILE_OPEN, "開く...\tCtrl+O(&O)"},
    {ID_FILE_SAVE, "上書き保存(&S)\tCtrl+S"},
    {ID_FILE_SAVE_AS, "名前を付けて保存(&A)..."},
    {0, nullptr},
    {ID_EXPORT_TREE, "ツリーのエクスポート(&E)..."},
    {ID_SAVE_PICTURE, "画像の保存(&I)..."},
    {0, nullptr},
    {ID_FILE_MRU_FILE1, kNoRecentFiles},
    {0, nullptr},
    {ID_APP_EXIT, "アプリケーションの終了(&X)"},
};
constexpr MenuItem kEditMenu[] = {
    {ID_EDIT_UNDO, "元に戻す(&U)\tCtrl+Z"},
    {ID_EDIT_REDO, "やり直し(&R)\tCtrl+Y"},
};
constexpr MenuItem kViewMenu[] = {
    {ID_VIEW_TOOLBAR, "ツール バー(&T)"},
    {ID_VIEW_STATUS_BAR, "ステータス バー(&S)"},
    {0, nullptr},
    {ID_AUTO_ROTATION, "自動回転(&R)\tSpace"},
    {ID_FRAME_TREE, "ツリー全体を表示(&F)\tHome"},
    {ID_FULL_DETAIL, "動いている間も細部まで表示(&D)"},
    {ID_SMOOTH_VIEW, "スムーズ表示(&M)"},
    {ID_WIND, "風(&N)"},
    {ID_SHOW_WINDOW, "ショー ウィンドウ(&W)\tF11"},
};
constexpr MenuItem kHelpMenu[] = {
    {ID_HELP_KEYS, "キーボードとマウス(&K)..."},
    {ID_APP_ABOUT, "バージョン情報 Dendrix(&A)..."},
};
constexpr Menu kMainMenu[] = {
    {"RenderMode", kRenderModeMenu},
    {"ファイル(&F)", kFileMenu},
    {"編集(&E)", kEditMenu},
    {"表示(&V)", kViewMenu},
    {"ヘルプ(&H)", kHelpMenu},
};

// ---- toolbar 128 ----
// Button i (separators not counted) shows image i of the button strip.
constexpr int kToolbarButtons[] = {
    ID_TOGGLE_HANDLE_0, ID_TOGGLE_HANDLE_1, ID_TOGGLE_HANDLE_2, ID_TOGGLE_HANDLE_3, 0,
    ID_TREE_RENDERING,  ID_POLYGON_RENDERING, 0, ID_LEAF_COLOR, ID_BRANCH_COLOR,
};

// ---- accelerator table 128 ----
// In table order; where a key is bound more than once the first binding wins.
struct Accelerator {
  int flags;  // wxACCEL_*
  int key;
  int command;
};

constexpr Accelerator kAccelerators[] = {
    {wxACCEL_CTRL, 'C', ID_EDIT_COPY},
    {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY},
    {wxACCEL_SHIFT, WXK_DELETE, ID_EDIT_CUT},
    {wxACCEL_CTRL, 'X', ID_EDIT_CUT},
    {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},
    {wxACCEL_SHIFT, WXK_INSERT, ID_EDIT_PASTE},
    {wxACCEL_ALT, WXK_BACK, ID_EDIT_UNDO},
    {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},
    {wxACCEL_CTRL, 'N', ID_FILE_NEW},
    {wxACCEL_CTRL, 'O', ID_FILE_OPEN},
    {wxACCEL_CTRL, 'P', ID_FILE_PRINT},
    {wxACCEL_CTRL, 'S', ID_FILE_SAVE},
    {wxACCEL_NORMAL, WXK_F6, ID_NEXT_PANE},
    {wxACCEL_SHIFT, WXK_F6, ID_PREV_PANE},
    {wxACCEL_NORMAL, WXK_F20, ID_TOGGLE_HANDLE_0},
    {wxACCEL_NORMAL, WXK_F20, ID_TOGGLE_HANDLE_1},
    {wxACCEL_NORMAL, WXK_F20, ID_TOGGLE_HANDLE_2},
    {wxACCEL_NORMAL, WXK_F20, ID_TOGGLE_HANDLE_3},
    {wxACCEL_CTRL, 'Y', ID_EDIT_REDO},
    {wxACCEL_CTRL | wxACCEL_SHIFT, 'Z', ID_EDIT_REDO},
    {wxACCEL_NORMAL, WXK_SPACE, ID_AUTO_ROTATION},
    {wxACCEL_NORMAL, WXK_HOME, ID_FRAME_TREE},
    {wxACCEL_NORMAL, WXK_F11, ID_SHOW_WINDOW},
};

// ---- dialog 100 (dialog units) ----
struct DialogRect {
  int x, y, width, height;
};

constexpr const char* kAboutCaption = "バージョン情報 Dendrix";
constexpr int kAboutWidth = 235, kAboutHeight = 55;
constexpr int kAboutFontPoints = 9;
constexpr const char* kAboutFontFace = "MS UI Gothic";
constexpr DialogRect kAboutIcon = {11, 17, 20, 20};
constexpr const char* kAboutVersionText = "Dendrix Version " DENDRIX_VERSION;
constexpr DialogRect kAboutVersionLine = {40, 10, 119, 8};
constexpr const char* kAboutSecondText = "枝分かれの規則から育つ木";
constexpr DialogRect kAboutSecondLine = {40, 25, 119, 8};
constexpr DialogRect kAboutOkButton = {178, 7, 50, 16};

}  // namespace res
