; The per-user installer of KOVA Clipvane, built by scripts/installer.sh, which
; passes the build's values on makensis's command line:
;   VERSION_NSH  packaging/version.nsh of the build (version, names, address)
;   FILES_NSH, UNFILES_NSH  the File lines of the shipped files, and each of them
;                as a SHIPPED_FILE or SHIPPED_FOLDER macro, for the checks of the
;                setup and the uninstaller and for the uninstaller's removal
;   ICON, SIDE_BITMAP, OUT_FILE, UNINSTALLER_COPY
;   NOTICES      the third-party notices as shipped, shown on the licence page
;   UNINSTALLER_VERSION  the uninstaller's own version information (a .res file)
;   SIGN         the signing command; the file's path follows it
; Read as UTF-8 (makensis -INPUTCHARSET UTF8).

; 64-bit, like the program: Wine without its 32-bit part (Debian's default)
; runs it too, and no WOW64 redirection stands between it and the registry.
Target amd64-unicode
!include "${VERSION_NSH}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinVer.nsh
!include x64.nsh
!include WordFunc.nsh

!define EXE "clipvane.exe"
!define UNINSTALLER "Uninstall.exe"
!define APPS_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOVA Clipvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define RUN_VALUE "KOVA Clipvane"
!define SHORTCUT "$SMPROGRAMS\KOVA Clipvane.lnk"

Name "${CLIPVANE_PRODUCT}"
OutFile "${OUT_FILE}"
; For this user alone: no administrator rights, nothing outside the user's profile.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\KOVA Clipvane"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKCU "${APPS_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestSupportedOS Win10
ManifestDPIAware true
ManifestLongPathAware true
BrandingText "${CLIPVANE_COMPANY}"
; Every file to be replaced is checked before the first is written (see the
; Section); one that another program takes in between still ends the
; installation (Retry or Cancel, Cancel when silent): never skipped.
AllowSkipFiles off
ShowInstDetails nevershow
ShowUninstDetails nevershow

; Both are signed once written; the uninstaller inside the installer is signed
; before it is packed, so the copy the installer writes out carries the signature.
!finalize '${SIGN} "%1"' = 0
; NSIS writes the uninstaller from the installer's stub, version information
; and all: it is given its own before it is signed.
!uninstfinalize '${SET_VERSION} "%1" "${UNINSTALLER_VERSION}" && ${SIGN} --shown-as ${UNINSTALLER} "%1" && cp "%1" "${UNINSTALLER_COPY}"' = 0

VIProductVersion "${CLIPVANE_VERSION4}"
VIFileVersion "${CLIPVANE_VERSION4}"

Var EndedInstances
; 1 once the copy closed here has been started again.
Var Restarted
; The version already installed ("" for none), and what the welcome page says of it.
Var InstalledVersion
Var WelcomeMessage
; What the uninstaller's last page says it kept.
Var KeptMessage
; The Apps entry's InstallLocation, in the uninstaller's refusal.
Var RegisteredFolder
; 1 when the Run value starts the exe the uninstaller removes.
Var OurRunValue

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_GUIINIT WidenForJapanese
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.WidenForJapanese
!define MUI_WELCOMEPAGE_TEXT "$WelcomeMessage"
!define MUI_PAGE_CUSTOMFUNCTION_PRE WelcomePre
!insertmacro MUI_PAGE_WELCOME
; The licences of what ships: to read, not to accept.
!define MUI_PAGE_HEADER_TEXT "$(NoticesTitle)"
!define MUI_PAGE_HEADER_SUBTEXT "$(NoticesSubtitle)"
!define MUI_LICENSEPAGE_TEXT_TOP "$(NoticesTop)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "$(NoticesBottom)"
!define MUI_LICENSEPAGE_BUTTON "$(^InstallBtn)"
!insertmacro MUI_PAGE_LICENSE "${NOTICES}"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnconfirmText)"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.WidenConfirmLabel
!insertmacro MUI_UNPAGE_CONFIRM
; The last word of the uninstaller: what it kept, when it kept anything.
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT "$KeptMessage"
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${CLIPVANE_PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${CLIPVANE_COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${CLIPVANE_PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${CLIPVANE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${CLIPVANE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${CLIPVANE_COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "KOVA-Clipvane-Setup-${CLIPVANE_VERSION}.exe"

LangString WelcomeText ${LANG_ENGLISH} "This installs ${CLIPVANE_PRODUCT} ${CLIPVANE_VERSION} for you alone, in$\r$\n$INSTDIR$\r$\n$\r$\nNo administrator rights are needed. An earlier version there is replaced; your pins are kept.$\r$\n$\r$\n$_CLICK"
LangString WelcomeText ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} ${CLIPVANE_VERSION} を、このユーザーだけのために次のフォルダーへインストールします。$\r$\n$INSTDIR$\r$\n$\r$\n管理者の権限は要りません。以前のバージョンは置き換えられ、ピン留めしたテキストはそのまま残ります。$\r$\n$\r$\n$_CLICK"
LangString UpgradeText ${LANG_ENGLISH} "This replaces ${CLIPVANE_PRODUCT} $InstalledVersion, installed for you in$\r$\n$INSTDIR$\r$\nwith version ${CLIPVANE_VERSION}.$\r$\n$\r$\nNo administrator rights are needed. Your pins are kept.$\r$\n$\r$\n$_CLICK"
LangString UpgradeText ${LANG_JAPANESE} "次のフォルダーにインストールされている ${CLIPVANE_PRODUCT} $InstalledVersion を、バージョン ${CLIPVANE_VERSION} に置き換えます。$\r$\n$INSTDIR$\r$\n$\r$\n管理者の権限は要りません。ピン留めしたテキストはそのまま残ります。$\r$\n$\r$\n$_CLICK"
LangString DowngradeText ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} $InstalledVersion is installed for you in$\r$\n$INSTDIR$\r$\n$\r$\nThis setup is of an OLDER version, ${CLIPVANE_VERSION}, and replaces the newer one with it. Your pins are kept.$\r$\n$\r$\nTo keep $InstalledVersion, choose Cancel. $_CLICK"
LangString DowngradeText ${LANG_JAPANESE} "次のフォルダーに ${CLIPVANE_PRODUCT} $InstalledVersion がインストールされています。$\r$\n$INSTDIR$\r$\n$\r$\nこのセットアップは古いバージョン ${CLIPVANE_VERSION} で、新しいバージョンをこれに置き換えます。ピン留めしたテキストはそのまま残ります。$\r$\n$\r$\n$InstalledVersion のままにするには［キャンセル］を押してください。$_CLICK"
LangString AlreadyRunning ${LANG_ENGLISH} "Another ${CLIPVANE_PRODUCT} setup or uninstaller is already running. Let it finish, then try again."
LangString AlreadyRunning ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} の別のセットアップまたはアンインストーラーが実行中です。それが終わってから、もう一度お試しください。"
LangString NoticesTitle ${LANG_ENGLISH} "Third-party notices"
LangString NoticesTitle ${LANG_JAPANESE} "サードパーティーの告知"
LangString NoticesSubtitle ${LANG_ENGLISH} "The components ${CLIPVANE_PRODUCT} is built with, and their licences."
LangString NoticesSubtitle ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} が使っているコンポーネントと、そのライセンスです。"
LangString NoticesTop ${LANG_ENGLISH} "These licences come with the components; nothing here is for you to accept."
LangString NoticesTop ${LANG_JAPANESE} "各コンポーネントのライセンスです。同意を求めるものではありません。"
LangString NoticesBottom ${LANG_ENGLISH} "This text is installed beside the program as THIRD-PARTY-NOTICES.txt. $_CLICK"
LangString NoticesBottom ${LANG_JAPANESE} "この文書はプログラムと同じフォルダーに THIRD-PARTY-NOTICES.txt として置かれます。$_CLICK"
; A message box's buttons keep their names: each says what it does.
LangString QuitToInstall ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} is running.$\r$\n$\r$\nYes: close it now and go on. It saves your pins as it ends, and the new version starts once it is installed.$\r$\nNo: look again, once you have quit it yourself (right-click its icon in the notification area, then Quit).$\r$\nCancel: stop the installation; nothing is changed."
LangString QuitToInstall ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} が実行中です。$\r$\n$\r$\n［はい］: いま終了させて続けます。終了時にピン留めしたテキストを保存し、インストール後に新しいバージョンを起動します。$\r$\n［いいえ］: ご自分で終了してから (通知領域のアイコンを右クリックして「終了」)、もう一度確かめます。$\r$\n［キャンセル］: インストールを中止します。何も変更しません。"
LangString QuitToUninstall ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} is running.$\r$\n$\r$\nYes: close it now and remove it. It saves your pins as it ends; they stay.$\r$\nNo: look again, once you have quit it yourself (right-click its icon in the notification area, then Quit).$\r$\nCancel: stop; nothing is removed."
LangString QuitToUninstall ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} が実行中です。$\r$\n$\r$\n［はい］: いま終了させて削除します。終了時にピン留めしたテキストを保存し、そのまま残します。$\r$\n［いいえ］: ご自分で終了してから (通知領域のアイコンを右クリックして「終了」)、もう一度確かめます。$\r$\n［キャンセル］: 削除を中止します。何も削除しません。"
LangString NotRemoved ${LANG_ENGLISH} "A file of ${CLIPVANE_PRODUCT} in $INSTDIR is in use, by a copy still running in another session of yours for instance, so the program was not removed: it stays, with its entry under Apps and its uninstaller. Quit that copy and uninstall again."
LangString NotRemoved ${LANG_JAPANESE} "$INSTDIR にある ${CLIPVANE_PRODUCT} のファイルが使用中のため (別のセッションでまだ実行中の場合など)、プログラムを削除しませんでした。［アプリ］の一覧の項目とアンインストーラーとともにそのまま残します。それを終了してから、もう一度アンインストールしてください。"
LangString NotReplaced ${LANG_ENGLISH} "A file of ${CLIPVANE_PRODUCT} in $INSTDIR is in use by another program (a copy still running in another session of yours, for instance), so nothing was changed: the version installed there stays whole. Quit that copy or close that program, then run this setup again."
LangString NotReplaced ${LANG_JAPANESE} "$INSTDIR にある ${CLIPVANE_PRODUCT} のファイルが別のプログラムで使用中のため (別のセッションでまだ実行中の場合など)、何も変更しませんでした。インストール済みのバージョンはそのまま残ります。それを終了してから、もう一度このセットアップを実行してください。"
LangString NotInstalledHere ${LANG_ENGLISH} "Nothing was removed: ${CLIPVANE_PRODUCT} is installed for you in$\r$\n$RegisteredFolder$\r$\nnot in$\r$\n$INSTDIR"
LangString NotInstalledHere ${LANG_JAPANESE} "何も削除しませんでした。${CLIPVANE_PRODUCT} のインストール先は次のフォルダーです。$\r$\n$RegisteredFolder$\r$\n次のフォルダーではありません。$\r$\n$INSTDIR"
LangString NotInstalled ${LANG_ENGLISH} "Nothing was removed: ${CLIPVANE_PRODUCT} is not installed for you (it has no entry under Apps)."
LangString NotInstalled ${LANG_JAPANESE} "何も削除しませんでした。${CLIPVANE_PRODUCT} はこのユーザーにはインストールされていません (［アプリ］の一覧に項目がありません)。"
LangString NoProgramHere ${LANG_ENGLISH} "Nothing was removed: $INSTDIR, where ${CLIPVANE_PRODUCT} is installed for you, holds no ${EXE}. Install it again, then uninstall it."
LangString NoProgramHere ${LANG_JAPANESE} "何も削除しませんでした。${CLIPVANE_PRODUCT} のインストール先 $INSTDIR に ${EXE} がありません。もう一度インストールしてから、アンインストールしてください。"
LangString NotQuit ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} is still running; nothing was changed."
LangString NotQuit ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} が実行中のため、何も変更しませんでした。"
LangString NeedsWindows ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} needs 64-bit Windows 10 or 11."
LangString NeedsWindows ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} には 64 ビット版の Windows 10 または 11 が必要です。"
LangString UnconfirmText ${LANG_ENGLISH} "${CLIPVANE_PRODUCT} will be removed from the folder below. Your pins stay in $APPDATA\KOVA Clipvane\pins.json; delete that file yourself if you no longer want them."
LangString UnconfirmText ${LANG_JAPANESE} "${CLIPVANE_PRODUCT} を次のフォルダーから削除します。ピン留めしたテキストは $APPDATA\KOVA Clipvane\pins.json に残ります。不要ならこのファイルをご自分で削除してください。"
LangString PinsKept ${LANG_ENGLISH} "Kept: your pins in $APPDATA\KOVA Clipvane\pins.json"
LangString PinsKept ${LANG_JAPANESE} "ピン留めしたテキストは残しました: $APPDATA\KOVA Clipvane\pins.json"

; The pages speak the language of the program: Japanese when the user's regional
; format is Japanese, else English. NSIS would follow the display language.
!macro CHOOSE_LANGUAGE
  System::Call 'kernel32::GetUserDefaultLCID() i .r0'
  ; the primary language, the low 10 bits of the LANGID (LANG_JAPANESE is 0x11)
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 0x11
    StrCpy $LANGUAGE ${LANG_JAPANESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

; Setups and the uninstaller run one at a time: a second would replace or
; remove files under the first. The mutex is this process's until it ends.
!macro ONE_AT_A_TIME
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "KOVA_Clipvane_Setup_v1") p .r0 ?e'
  Pop $1
  ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(AlreadyRunning)" /SD IDOK
    Abort
  ${EndIf}
!macroend

; Japanese's stock labels, in a Japanese font at the dialog's size, are wider
; than the stock layout gives them (measured: "インストール(I)" some 90 px on a
; 50-unit button of 75-87 px; "アンインストール元:" 113-115 px in 60 units):
; their controls are made wider. In: $R1 control, $R2 its dialog, $R3 $R4 $R5
; $R6 its left, top, width and height in the dialog's units.
!macro PLACE_IN_DIALOG_UNITS un
Function ${un}PlaceInDialogUnits
  IntOp $R7 $R3 + $R5
  IntOp $R8 $R4 + $R6
  System::Call '*(i R3, i R4, i R7, i R8) p .r9'
  System::Call 'user32::MapDialogRect(p R2, p r9)'
  System::Call '*$9(i .R3, i .R4, i .R7, i .R8)'
  System::Free $9
  IntOp $R5 $R7 - $R3
  IntOp $R6 $R8 - $R4
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p R1, p 0, i R3, i R4, i R5, i R6, i 0x14)'
FunctionEnd

; The Back button moves left to make room for a wider Next/Install button.
Function ${un}WidenForJapanese
  ${If} $LANGUAGE = ${LANG_JAPANESE}
    StrCpy $R2 $HWNDPARENT
    GetDlgItem $R1 $HWNDPARENT 3
    StrCpy $R3 150
    StrCpy $R4 201
    StrCpy $R5 50
    StrCpy $R6 14
    Call ${un}PlaceInDialogUnits
    GetDlgItem $R1 $HWNDPARENT 1
    StrCpy $R3 200
    StrCpy $R4 201
    StrCpy $R5 66
    StrCpy $R6 14
    Call ${un}PlaceInDialogUnits
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PLACE_IN_DIALOG_UNITS ""
!insertmacro PLACE_IN_DIALOG_UNITS "un."

; Sends one message to each top-level window of the process $0 (its id), and
; waits for each answer up to 5 s unless that window hangs.
!macro SEND_TO_WINDOWS_OF_PROCESS message wparam lparam
  StrCpy $2 0
  ${Do}
    System::Call 'user32::FindWindowExW(p 0, p r2, p 0, p 0) p .r2'
    ${If} $2 P= 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p r2, *i .r3)'
    ${If} $3 = $0
      ; SMTO_ABORTIFHUNG; the answer is not looked at: the process is ended either way
      System::Call 'user32::SendMessageTimeoutW(p r2, i ${message}, p ${wparam}, p ${lparam}, i 2, i 5000, *p .r3)'
    ${EndIf}
  ${Loop}
!macroend

!macro OUR_INSTANCES un
; un CloseProcess: asks a process of ours to end as Windows' Restart Manager
; does, and as at logoff: WM_QUERYENDSESSION, then WM_ENDSESSION, both with
; ENDSESSION_CLOSEAPP, to its top-level windows. The program then ends as at
; quit: pins saved, hotkey withdrawn, icon removed, status 0. One that has not
; ended 10 s later is ended here. Stack: its handle (SYNCHRONIZE and
; PROCESS_TERMINATE), its id on top; both are taken.
Function ${un}CloseProcess
  Exch $0
  Exch
  Exch $1
  Push $2
  Push $3
  ; ENDSESSION_CLOSEAPP is 1
  !insertmacro SEND_TO_WINDOWS_OF_PROCESS 0x0011 0 1  ; WM_QUERYENDSESSION
  !insertmacro SEND_TO_WINDOWS_OF_PROCESS 0x0016 1 1  ; WM_ENDSESSION, ending
  System::Call 'kernel32::WaitForSingleObject(p r1, i 10000) i .r2'
  ${If} $2 <> 0
    System::Call 'kernel32::TerminateProcess(p r1, i 1)'
    System::Call 'kernel32::WaitForSingleObject(p r1, i 15000)'
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; un OurInstances: the processes of this user's session whose image is
; $INSTDIR\clipvane.exe, found by path however either is spelt (short 8.3 names,
; letter case); another copy of the program elsewhere is none of ours.
; In: $0 = 1 to close each one and wait for its end, 0 to count.
; Out: $0 = how many there were.
Function ${un}OurInstances
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  Push $R0
  Push $R1
  Push $R2
  StrCpy $9 $0
  StrCpy $0 0
  ; PROCESS_QUERY_LIMITED_INFORMATION, and SYNCHRONIZE | PROCESS_TERMINATE to end
  IntOp $R0 0x1000 | 0
  ${If} $9 = 1
    IntOp $R0 $R0 | 0x100001
  ${EndIf}
  StrCpy $8 "$INSTDIR\${EXE}"
  System::Call 'kernel32::GetLongPathNameW(w r8, w .r7, i ${NSIS_MAX_STRLEN}) i .r6'
  ${If} $6 <> 0
  ${AndIf} $6 < ${NSIS_MAX_STRLEN}
    StrCpy $8 $7
  ${EndIf}
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  System::Call 'kernel32::ProcessIdToSessionId(i r1, *i .r2)'
  System::Alloc 65536
  Pop $3
  System::Call 'kernel32::K32EnumProcesses(p r3, i 65536, *i .r4) i .r5'
  ${If} $5 <> 0
    IntOp $4 $4 / 4
    StrCpy $5 0
    ${DoWhile} $5 < $4
      IntOp $6 $5 * 4
      IntPtrOp $6 $3 + $6
      System::Call '*$6(i .r6)'
      System::Call 'kernel32::ProcessIdToSessionId(i r6, *i .r7) i .r1'
      ${If} $1 <> 0
      ${AndIf} $7 = $2
        System::Call 'kernel32::OpenProcess(i R0, i 0, i r6) p .r7'
        ${If} $7 P<> 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r7, i 0, w .r1, *i ${NSIS_MAX_STRLEN}) i .R1'
          ${If} $R1 <> 0
            ; A copy started as ...\KOVA~GL2\clipvane.exe is reported by that name.
            System::Call 'kernel32::GetLongPathNameW(w r1, w .R2, i ${NSIS_MAX_STRLEN}) i .R1'
            ${If} $R1 <> 0
            ${AndIf} $R1 < ${NSIS_MAX_STRLEN}
              StrCpy $1 $R2
            ${EndIf}
            ${If} $1 == $8
              IntOp $0 $0 + 1
              ${If} $9 = 1
                Push $7
                Push $6
                Call ${un}CloseProcess
              ${EndIf}
            ${EndIf}
          ${EndIf}
          System::Call 'kernel32::CloseHandle(p r7)'
        ${EndIf}
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
  ${EndIf}
  System::Free $3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro OUR_INSTANCES ""
!insertmacro OUR_INSTANCES "un."

; An instance of ours must end before its files are replaced or removed. The
; user may have it closed here, or quit it and look again; a silent run closes
; it, once. Sets $EndedInstances to the number closed here.
!macro END_OUR_INSTANCES un message
  StrCpy $EndedInstances 0
  StrCpy $1 0  ; closings tried
  ${Do}
    StrCpy $0 0
    Call ${un}OurInstances
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
    ${AndIf} $1 > 0
      Abort "$(NotQuit)"
    ${EndIf}
    MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION "${message}" /SD IDYES IDYES close_ours IDNO look_again
    Abort "$(NotQuit)"
    close_ours:
    StrCpy $0 1
    Call ${un}OurInstances
    IntOp $EndedInstances $EndedInstances + $0
    IntOp $1 $1 + 1
    look_again:
  ${Loop}
!macroend

; un StartEndedInstances: what was closed here runs again, once, whether the
; work is done or stopped; $Restarted says whether it was started.
!macro START_ENDED_INSTANCES un
Function ${un}StartEndedInstances
  ${If} $EndedInstances > 0
    StrCpy $EndedInstances 0
    ClearErrors
    Exec '"$INSTDIR\${EXE}"'
    ${IfNot} ${Errors}
      StrCpy $Restarted 1
    ${EndIf}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro START_ENDED_INSTANCES ""
!insertmacro START_ENDED_INSTANCES "un."

Function .onInit
  !insertmacro CHOOSE_LANGUAGE
  ${IfNot} ${RunningX64}
  ${OrIfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsWindows)" /SD IDOK
    Abort
  ${EndIf}
  !insertmacro ONE_AT_A_TIME
  ReadRegStr $InstalledVersion HKCU "${APPS_KEY}" "DisplayVersion"
FunctionEnd

; An upgrade names the version it replaces; a downgrade says it is one (a
; silent setup shows no page and simply installs, as administrators expect).
Function WelcomePre
  StrCpy $WelcomeMessage "$(WelcomeText)"
  ${If} $InstalledVersion != ""
    ${VersionCompare} "$InstalledVersion" "${CLIPVANE_VERSION}" $0
    ${If} $0 = 1
      StrCpy $WelcomeMessage "$(DowngradeText)"
    ${Else}
      StrCpy $WelcomeMessage "$(UpgradeText)"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The passes over the shipped files (UNFILES_NSH names each): CHECK counts in
; $R8 those that could not be replaced or removed now, so that a file another
; program holds (a copy running in another session, say) stops the setup
; before anything is written and the uninstaller before anything is removed,
; and the program stays whole; then the uninstaller's REMOVE.
!macro SHIPPED_FILE path
  !insertmacro SHIPPED_${SHIPPED_STEP}_FILE "${path}"
!macroend
!macro SHIPPED_FOLDER path
  !insertmacro SHIPPED_${SHIPPED_STEP}_FOLDER "${path}"
!macroend
; Opened for writing and deleting, sharing nothing: that fails while any
; program has the file open or loaded.
!macro SHIPPED_CHECK_FILE path
  StrCpy $R7 "${path}"
  System::Call 'kernel32::CreateFileW(w R7, i 0x40010000, i 0, p 0, i 3, i 0x80, p 0) p .R9'
  ${If} $R9 P= -1
    ${If} ${FileExists} "$R7"
      IntOp $R8 $R8 + 1
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p R9)'
  ${EndIf}
!macroend
!macro SHIPPED_CHECK_FOLDER path
!macroend
!macro SHIPPED_REMOVE_FILE path
  Delete "${path}"
!macroend
; Only when empty: anything the user put there stays.
!macro SHIPPED_REMOVE_FOLDER path
  RMDir "${path}"
!macroend

Section
  !insertmacro END_OUR_INSTANCES "" "$(QuitToInstall)"
  ; Every file this replaces can be replaced now, or none is written: the
  ; version there stays whole, and the copy closed here runs again. Silently,
  ; the status is 2.
  StrCpy $R8 0
  !define SHIPPED_STEP CHECK
  !include "${UNFILES_NSH}"
  !insertmacro SHIPPED_CHECK_FILE "$INSTDIR\${UNINSTALLER}"
  !undef SHIPPED_STEP
  ${If} $R8 <> 0
    Call StartEndedInstances
    MessageBox MB_OK|MB_ICONSTOP "$(NotReplaced)" /SD IDOK
    Abort "$(NotReplaced)"
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite on
  !include "${FILES_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${CLIPVANE_PRODUCT}"

  ; The entry under Apps (Settings) and Programs and Features.
  WriteRegStr HKCU "${APPS_KEY}" "DisplayName" "${CLIPVANE_PRODUCT}"
  WriteRegStr HKCU "${APPS_KEY}" "DisplayVersion" "${CLIPVANE_VERSION}"
  WriteRegStr HKCU "${APPS_KEY}" "Publisher" "${CLIPVANE_COMPANY}"
  WriteRegStr HKCU "${APPS_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${APPS_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${APPS_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${APPS_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${APPS_KEY}" "URLInfoAbout" "${CLIPVANE_MAKER_URL}"
  WriteRegDWORD HKCU "${APPS_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APPS_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${APPS_KEY}" "EstimatedSize" $0

  ; What was running before runs again, now the new version.
  Call StartEndedInstances
SectionEnd

; A stop after the check (a file taken in between, the user's Cancel on a
; failed file) starts what was closed all the same.
Function .onInstFailed
  Call StartEndedInstances
FunctionEnd

; A copy this setup started again needs no second start from the last page:
; that one would find it running and end.
Function FinishShow
  ${If} $Restarted = 1
    ${NSD_Uncheck} $mui.FinishPage.Run
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    GetDlgItem $0 $HWNDPARENT 1
    ${NSD_SetFocus} $0
  ${EndIf}
FunctionEnd

; un.LongPath: $0 in its long form (as it is when it cannot be lengthened),
; without a trailing backslash. Uses $1 and $2.
Function un.LongPath
  System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
  ${If} $2 <> 0
  ${AndIf} $2 < ${NSIS_MAX_STRLEN}
    StrCpy $0 $1
  ${EndIf}
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 != "\"
      ${Break}
    ${EndIf}
    StrCpy $0 $0 -1
  ${Loop}
FunctionEnd

Function un.onInit
  !insertmacro CHOOSE_LANGUAGE
  !insertmacro ONE_AT_A_TIME
  ; The folder to remove from is the one the Apps entry names, holding the
  ; program: _?= pointing elsewhere (or quoted, when NSIS takes the folder of
  ; the uninstaller's own copy instead) would remove the entry and the shortcut
  ; of a program that stays. The same folder however either is spelt (short
  ; names, letter case; StrCmp ignores case).
  ReadRegStr $RegisteredFolder HKCU "${APPS_KEY}" "InstallLocation"
  ${If} $RegisteredFolder == ""
    StrCpy $3 "$(NotInstalled)"
  ${Else}
    StrCpy $0 $RegisteredFolder
    Call un.LongPath
    StrCpy $3 $0
    StrCpy $0 $INSTDIR
    Call un.LongPath
    ${If} $0 != $3
      StrCpy $3 "$(NotInstalledHere)"
    ${ElseIfNot} ${FileExists} "$INSTDIR\${EXE}"
      StrCpy $3 "$(NoProgramHere)"
    ${Else}
      Return
    ${EndIf}
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$3" /SD IDOK
  ; Status 2, nothing closed and nothing removed.
  Abort
FunctionEnd

Function un.WidenConfirmLabel
  ${If} $LANGUAGE = ${LANG_JAPANESE}
    StrCpy $R1 $mui.UnConfirmPage.DirectoryText
    StrCpy $R2 $mui.UnConfirmPage
    StrCpy $R3 0
    StrCpy $R4 42
    StrCpy $R5 80
    StrCpy $R6 8
    Call un.PlaceInDialogUnits
    StrCpy $R1 $mui.UnConfirmPage.Directory
    StrCpy $R3 82
    StrCpy $R4 40
    StrCpy $R5 217
    StrCpy $R6 12
    Call un.PlaceInDialogUnits
  ${EndIf}
FunctionEnd

; un.IsOurRunValue: $OurRunValue 1 when the Run value starts this
; installation's exe, the same file however the two paths are spelt (short
; names, case); one that starts another copy is left alone. Asked before the
; exe goes, while a short name can still be lengthened.
Function un.IsOurRunValue
  StrCpy $OurRunValue 0
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 == ""
    Return
  ${EndIf}
  StrCpy $1 $0 1
  StrCpy $2 $0 "" -1
  ${If} $1 == '"'
  ${AndIf} $2 == '"'
    StrCpy $0 $0 -1 1
  ${EndIf}
  Call un.LongPath
  StrCpy $3 $0
  StrCpy $0 "$INSTDIR\${EXE}"
  Call un.LongPath
  ${If} $0 == $3
    StrCpy $OurRunValue 1
  ${EndIf}
FunctionEnd

Section Uninstall
  !insertmacro END_OUR_INSTANCES "un." "$(QuitToUninstall)"
  ; A file of the program's that cannot go keeps the program, the Run value, the
  ; Apps entry and the uninstaller, so that it can still be removed later, and
  ; the copy closed here runs again. Silently, the status is 2.
  StrCpy $R8 0
  !define SHIPPED_STEP CHECK
  !include "${UNFILES_NSH}"
  !undef SHIPPED_STEP
  ${If} $R8 = 0
    Call un.IsOurRunValue
    ; From here a stop leaves part of the program: nothing to start again.
    StrCpy $EndedInstances 0
    ClearErrors
    !define SHIPPED_STEP REMOVE
    !include "${UNFILES_NSH}"
    !undef SHIPPED_STEP
  ${EndIf}
  ${If} $R8 <> 0
  ${OrIf} ${Errors}
    Call un.StartEndedInstances
    MessageBox MB_OK|MB_ICONSTOP "$(NotRemoved)" /SD IDOK
    Abort "$(NotRemoved)"
  ${EndIf}
  ; The Run value and its StartupApproved mark, when the value starts this installation.
  ${If} $OurRunValue = 1
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    DeleteRegValue HKCU "${APPROVED_KEY}" "${RUN_VALUE}"
  ${EndIf}
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: anything the user put there stays.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${APPS_KEY}"
  StrCpy $KeptMessage "$(MUI_UNTEXT_FINISH_SUBTITLE)"
  ${If} ${FileExists} "$APPDATA\KOVA Clipvane\pins.json"
    StrCpy $KeptMessage "$(PinsKept)"
    DetailPrint "$(PinsKept)"
  ${EndIf}
SectionEnd

; A stop before anything was removed (Cancel on a second "it is running" box,
; a copy that would not end) starts what was closed all the same.
Function un.onUninstFailed
  Call un.StartEndedInstances
FunctionEnd
