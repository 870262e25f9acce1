<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Menu</name>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Load text file...</source>
        <translation>テキストファイルを読み込む(&amp;L)...</translation>
    </message>
    <message>
        <source>Load and &amp;translate file...</source>
        <translation>ファイルを読み込んで変換(&amp;T)...</translation>
    </message>
    <message>
        <source>&amp;Save to a file...</source>
        <translation>ファイルに保存(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;JIS copy to the clipboard</source>
        <translation>JIS でクリップボードにコピー(&amp;J)</translation>
    </message>
    <message>
        <source>SJIS &amp;copy to the clipboard</source>
        <translation>SJIS でクリップボードにコピー(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>終了(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <source>D&amp;elete CR/LF</source>
        <translation>改行を削除(&amp;E)</translation>
    </message>
    <message>
        <source>Delete leading &amp;spaces</source>
        <translation>行頭の空白を削除(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>元に戻す(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Cut</source>
        <translation>切り取り(&amp;C)</translation>
    </message>
    <message>
        <source>C&amp;opy</source>
        <translation>コピー(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>貼り付け(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>削除(&amp;D)</translation>
    </message>
    <message>
        <source>C&amp;lear All</source>
        <translation>すべて消去(&amp;L)</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>すべて選択(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>検索(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>検索(&amp;F)...</translation>
    </message>
    <message>
        <source>&amp;Replace...</source>
        <translation>置換(&amp;R)...</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>次を検索(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Translate</source>
        <translation>変換(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Configure automatically</source>
        <translation>ESC を自動で検出(&amp;C)</translation>
    </message>
    <message>
        <source>Configure &amp;manually...</source>
        <translation>ESC を手動で設定(&amp;M)...</translation>
    </message>
    <message>
        <source>&amp;Report on ESC</source>
        <translation>ESC の検出結果を表示(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Translate clipboard</source>
        <translation>クリップボードを変換(&amp;T)</translation>
    </message>
    <message>
        <source>Translate &amp;on clipboard</source>
        <translation>クリップボード上で変換(&amp;O)</translation>
    </message>
    <message>
        <source>Translate &amp;window</source>
        <translation>ウィンドウを変換(&amp;W)</translation>
    </message>
    <message>
        <source>Chec&amp;k before sending</source>
        <translation>送信前に確認(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Strict ISO-2022-JP</source>
        <translation>厳密な ISO-2022-JP(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Quote</source>
        <translation>引用(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Set quotation string...</source>
        <translation>引用符を設定(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Unquote</source>
        <translation>引用を解除(&amp;U)</translation>
    </message>
    <message>
        <source>Text &amp;attributes</source>
        <translation>フォント(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About Mavelo...</source>
        <translation>Mavelo について(&amp;A)...</translation>
    </message>
    <message>
        <source>Translate m&amp;ail</source>
        <translation>メールを変換(&amp;A)</translation>
    </message>
    <message>
        <source>Sa&amp;ve</source>
        <translation>上書き保存(&amp;V)</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>ESC is in tact.</source>
        <translation>ESC は正常です。</translation>
    </message>
    <message>
        <source>ESC has been changed to: </source>
        <translation>ESC は次の文字列に置き換えられています: </translation>
    </message>
    <message>
        <source>Couldn&apos;t detect ESC.</source>
        <translation>ESC を検出できませんでした。</translation>
    </message>
    <message>
        <source>Found by the second look, inside a line (a quoted or indented reply).</source>
        <translation>行の途中 (引用や字下げされた返信) から見つけました。</translation>
    </message>
    <message>
        <source>Check before sending</source>
        <translation>送信前の確認</translation>
    </message>
    <message>
        <source>Every character can be sent in ISO-2022-JP.</source>
        <translation>すべての文字を ISO-2022-JP で送信できます。</translation>
    </message>
    <message>
        <source>1 character cannot be sent in ISO-2022-JP: %2.</source>
        <translation>ISO-2022-JP で送信できない文字が 1 文字あります: %2。</translation>
    </message>
    <message>
        <source>%1 characters cannot be sent in ISO-2022-JP: %2.</source>
        <translation>ISO-2022-JP で送信できない文字が %1 文字あります: %2。</translation>
    </message>
    <message>
        <source>The first is selected.</source>
        <translation>最初の文字を選択しました。</translation>
    </message>
    <message>
        <source>%1 half-width katakana will be sent as full-width katakana.</source>
        <translation>半角カタカナ %1 文字は全角カタカナで送信されます。</translation>
    </message>
    <message>
        <source>Strict ISO-2022-JP is on: JIS copy and saving in JIS stop while the text holds such a character.</source>
        <translation>厳密な ISO-2022-JP がオンです: テキストにこのような文字がある間は、JIS コピーと JIS での保存は行われません。</translation>
    </message>
    <message>
        <source>Strict ISO-2022-JP is off: JIS copy and saving in JIS write such characters as codes that ISO-2022-JP does not have, which the receiver may not read.</source>
        <translation>厳密な ISO-2022-JP がオフです: JIS コピーと JIS での保存は、このような文字を ISO-2022-JP にない符号で書き出します。受信者が読めないことがあります。</translation>
    </message>
    <message>
        <source>%1 half-width katakana will be written as 8-bit bytes, which many mail programs cannot read; with Strict ISO-2022-JP on they are sent as full-width katakana.</source>
        <translation>半角カタカナ %1 文字は 8 ビットのバイトで書き出されます。多くのメールソフトでは読めません。厳密な ISO-2022-JP をオンにすると全角カタカナで送信されます。</translation>
    </message>
    <message>
        <source>Convert the half-width katakana to full-width katakana in the window?</source>
        <translation>ウィンドウ内の半角カタカナを全角カタカナに変換しますか?</translation>
    </message>
    <message>
        <source>Replace the characters that have an agreed stand-in (a circled 1 by (1), a Roman II by II, ...) by it in the window?</source>
        <translation>ウィンドウ内の、取り決められた代替表記のある文字 (丸数字の 1 は (1)、ローマ数字の II は II など) を代替表記に置き換えますか?</translation>
    </message>
    <message>
        <source>Convert the half-width katakana to full-width katakana, and replace the characters that have an agreed stand-in (a circled 1 by (1), a Roman II by II, ...) by it, in the window?</source>
        <translation>ウィンドウ内の半角カタカナを全角カタカナに変換し、取り決められた代替表記のある文字 (丸数字の 1 は (1)、ローマ数字の II は II など) を代替表記に置き換えますか?</translation>
    </message>
    <message>
        <source>ESC Detection Report</source>
        <translation>ESC の検出結果</translation>
    </message>
    <message>
        <source>ESC String</source>
        <translation>ESC の代わりの文字列</translation>
    </message>
    <message>
        <source>Input ESC string:</source>
        <translation>ESC の代わりの文字列を入力:</translation>
    </message>
    <message>
        <source>WARNING</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Can&apos;t open this file.</source>
        <translation>このファイルを開けません。</translation>
    </message>
    <message>
        <source>fopen error</source>
        <translation>ファイルのエラー</translation>
    </message>
    <message>
        <source>Can&apos;t create this file.</source>
        <translation>このファイルを作成できません。</translation>
    </message>
    <message>
        <source>Save in Shift-JIS?  (Yes=Shift-JIS, No=JIS)</source>
        <translation>Shift-JIS で保存しますか?  (はい=Shift-JIS、いいえ=JIS)</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Author: the Mavelo project
E-mail: see the Contact section of Mavelo&apos;s README

Comments welcome.</source>
        <translation>作者: Mavelo プロジェクト
連絡先: Mavelo の README の「Contact」の節をご覧ください

ご意見・ご感想をお待ちしています。</translation>
    </message>
    <message>
        <source>The text has been changed.

Do you want to save it?</source>
        <translation>テキストが変更されています。

保存しますか?</translation>
    </message>
    <message>
        <source>Couldn&apos;t open Mavelo1.prf.  Default settings will be used.</source>
        <translation>Mavelo1.prf を開けませんでした。既定の設定を使います。</translation>
    </message>
    <message>
        <source>Quotation String</source>
        <translation>引用符</translation>
    </message>
    <message>
        <source>Input quotation string (max. 20 chars):</source>
        <translation>引用符を入力 (最大 20 文字):</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>置換</translation>
    </message>
    <message>
        <source>One file is opened at a time: only the first one named was loaded.</source>
        <translation>一度に開けるファイルは 1 つだけです。最初に指定されたファイルを読み込みました。</translation>
    </message>
    <message>
        <source>The file holds NUL bytes.  Each is shown as &apos;?&apos;.</source>
        <translation>ファイルに NUL バイトが含まれています。それぞれ &apos;?&apos; で表示します。</translation>
    </message>
    <message>
        <source>Can&apos;t save to this file: it is not a regular file.</source>
        <translation>このファイルには保存できません: 通常のファイルではありません。</translation>
    </message>
    <message>
        <source>Can&apos;t save to this file: it is read-only.</source>
        <translation>このファイルには保存できません: 読み取り専用です。</translation>
    </message>
    <message>
        <source>Saving failed: %s.  The file is as it was.</source>
        <translation>保存できませんでした (%s)。ファイルは元のままです。</translation>
    </message>
    <message>
        <source>Saving failed part way: %s.  The file holds only part of the text.</source>
        <translation>保存が途中で失敗しました (%s)。ファイルにはテキストの一部しか書かれていません。</translation>
    </message>
    <message>
        <source>%1 characters of this file have no Shift-JIS form: the window shows them as &apos;?&apos; or in another form, the first at line %2, character %3.  Save will not write over the file; Save to a file can keep the text under another name.</source>
        <translation>このファイルの %1 文字には Shift-JIS の形がありません。ウィンドウでは &apos;?&apos; または別の形で表示されます (最初は %2 行目の %3 文字目)。上書き保存ではこのファイルに書き込みません。「ファイルに保存」で別の名前に保存できます。</translation>
    </message>
    <message>
        <source>Save does not write over this file: %1 of its characters are shown as &apos;?&apos; or in another form and would be lost.  Save to a file can keep the text under another name.</source>
        <translation>このファイルには上書き保存しません。%1 文字が &apos;?&apos; または別の形で表示されており、失われるためです。「ファイルに保存」で別の名前に保存できます。</translation>
    </message>
    <message>
        <source>Save does not write over this file: the window shows the decoded message, not the file&apos;s text.  Save to a file can keep the text under another name.</source>
        <translation>このファイルには上書き保存しません。ウィンドウに表示されているのはデコードしたメッセージで、ファイルのテキストではありません。「ファイルに保存」で別の名前に保存できます。</translation>
    </message>
    <message>
        <source>The selected character cannot be saved in %1.  Choose another encoding with Save to a file.</source>
        <translation>選択した文字は %1 で保存できません。「ファイルに保存」で別の文字コードを選んでください。</translation>
    </message>
    <message>
        <source>Save in which encoding?</source>
        <translation>どの文字コードで保存しますか?</translation>
    </message>
    <message>
        <source>UTF-8 with BOM</source>
        <translation>UTF-8 (BOM 付き)</translation>
    </message>
    <message>
        <source>Line %1, Column %2</source>
        <translation>%1 行、%2 桁</translation>
    </message>
    <message>
        <source>Can&apos;t save to this file: it is reached through another user&apos;s symbolic link in a shared folder such as /tmp.</source>
        <translation>このファイルには保存できません: /tmp のような共有フォルダーにある、ほかのユーザーのシンボリックリンクを経由しています。</translation>
    </message>
</context>
<context>
    <name>TFileDialog</name>
    <message>
        <source>All files (*)</source>
        <translation>すべてのファイル (*)</translation>
    </message>
</context>
<context>
    <name>TFindReplace</name>
    <message>
        <source>Replace</source>
        <translation>置換</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>検索</translation>
    </message>
    <message>
        <source>Fi&amp;nd what:</source>
        <translation>検索する文字列(&amp;N):</translation>
    </message>
    <message>
        <source>Re&amp;place with:</source>
        <translation>置換後の文字列(&amp;P):</translation>
    </message>
    <message>
        <source>Match &amp;whole word only</source>
        <translation>単語単位で探す(&amp;W)</translation>
    </message>
    <message>
        <source>Match &amp;case</source>
        <translation>大文字と小文字を区別する(&amp;C)</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>検索する方向</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>上へ(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Down</source>
        <translation>下へ(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Find Next</source>
        <translation>次を検索(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>置換して次へ(&amp;R)</translation>
    </message>
    <message>
        <source>Replace &amp;All</source>
        <translation>すべて置換(&amp;A)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Cannot find &quot;%1&quot;.</source>
        <translation>「%1」が見つかりません。</translation>
    </message>
</context>
<context>
    <name>TInputDialog</name>
    <message>
        <source>&amp;OK</source>
        <translation>OK(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
</context>
</TS>
