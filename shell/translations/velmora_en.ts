<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>velmora</name>
    <message>
        <source>无法预览：</source>
        <translation>No preview: </translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>图片外链（单击复制）</source>
        <translation>Picture links (click to copy)</translation>
    </message>
    <message>
        <source>声明:本软件仅供学习交流使用，请勿上传色情、反动等违法图片，严禁用于商业用途，违反者后果自负！</source>
        <translation>Notice: for study and exchange only. Do not upload pornographic, subversive or other illegal pictures; commercial use is forbidden. Offenders bear the consequences!</translation>
    </message>
    <message>
        <source>状态：等待上传</source>
        <translation>Status: waiting</translation>
    </message>
    <message>
        <source>状态：正在上传...</source>
        <translation>Status: uploading...</translation>
    </message>
    <message>
        <source>状态：上传完成</source>
        <translation>Status: done</translation>
    </message>
    <message>
        <source>状态：上传完成，失败 </source>
        <translation>Status: done, </translation>
    </message>
    <message>
        <source> 个</source>
        <translation> failed</translation>
    </message>
    <message>
        <source>状态：上传中止</source>
        <translation>Status: stopped</translation>
    </message>
    <message>
        <source>状态：完成，失败 %1 个</source>
        <translation>Done, %1 failed</translation>
    </message>
    <message>
        <source>状态：失败 %1 个</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>失败 %1 个</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>您拖入的不是图片！</source>
        <translation>What you dropped is not a picture!</translation>
    </message>
    <message>
        <source>信息：</source>
        <translation>Information:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>上传失败：</source>
        <translation>Upload failed: </translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>没有读取文件的权限</source>
        <translation>no permission to read the file</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件被其他程序锁定</source>
        <translation>the file is locked by another program</translation>
    </message>
    <message>
        <source>文件太大</source>
        <translation>the file is too large</translation>
    </message>
    <message>
        <source>文件无法读取</source>
        <translation>the file cannot be read</translation>
    </message>
    <message>
        <source>上传时文件被改动</source>
        <translation>the file changed while it was being uploaded</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>无法连接服务器</source>
        <translation>cannot connect to the server</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>server not found</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>安全连接失败</source>
        <translation>secure connection failed</translation>
    </message>
    <message>
        <source>连接中断，回复不完整</source>
        <translation>connection lost, incomplete reply</translation>
    </message>
    <message>
        <source>服务器回复过大</source>
        <translation>the server's reply is too large</translation>
    </message>
    <message>
        <source>传输失败</source>
        <translation>transfer failed</translation>
    </message>
    <message>
        <source>回复中没有可用的图片标识</source>
        <translation>no usable picture identifier in the reply</translation>
    </message>
    <message>
        <source>图片标识是 . 或 ..，不是图片</source>
        <translation>the picture identifier is . or .., not a picture</translation>
    </message>
    <message>
        <source>图片标识超过 </source>
        <translation>the picture identifier is over </translation>
    </message>
    <message>
        <source> 字节</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>程序内部错误</source>
        <translation>internal error</translation>
    </message>
    <message>
        <source>重定向（未跟随）</source>
        <translation>redirect (not followed)</translation>
    </message>
    <message>
        <source>请求无效</source>
        <translation>bad request</translation>
    </message>
    <message>
        <source>未授权</source>
        <translation>unauthorized</translation>
    </message>
    <message>
        <source>禁止访问</source>
        <translation>forbidden</translation>
    </message>
    <message>
        <source>找不到上传地址</source>
        <translation>upload address not found</translation>
    </message>
    <message>
        <source>不允许的请求方法</source>
        <translation>method not allowed</translation>
    </message>
    <message>
        <source>请求超时</source>
        <translation>request timed out</translation>
    </message>
    <message>
        <source>文件超过服务器限制</source>
        <translation>the file exceeds the server's limit</translation>
    </message>
    <message>
        <source>不支持的文件类型</source>
        <translation>unsupported file type</translation>
    </message>
    <message>
        <source>请求过于频繁</source>
        <translation>too many requests</translation>
    </message>
    <message>
        <source>服务器内部错误</source>
        <translation>internal server error</translation>
    </message>
    <message>
        <source>网关错误</source>
        <translation>bad gateway</translation>
    </message>
    <message>
        <source>服务暂不可用</source>
        <translation>service unavailable</translation>
    </message>
    <message>
        <source>网关超时</source>
        <translation>gateway timeout</translation>
    </message>
    <message>
        <source>请求被拒绝</source>
        <translation>request refused</translation>
    </message>
    <message>
        <source>服务器出错</source>
        <translation>server error</translation>
    </message>
    <message>
        <source>不是成功的回复</source>
        <translation>not a successful reply</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>复制为 Markdown</source>
        <translation>Copy as Markdown</translation>
    </message>
    <message>
        <source>复制为 HTML</source>
        <translation>Copy as HTML</translation>
    </message>
    <message>
        <source>复制为 BBCode</source>
        <translation>Copy as BBCode</translation>
    </message>
    <message>
        <source>重新上传</source>
        <translation>Upload again</translation>
    </message>
    <message>
        <source>上传后复制链接</source>
        <translation>Copy links after upload</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>外链或失败原因（单击复制外链）</source>
        <translation>Link or cause of failure (click to copy the link)</translation>
    </message>
    <message>
        <source>按文件名或外链筛选</source>
        <translation>Filter by file name or link</translation>
    </message>
    <message>
        <source>失败：</source>
        <translation>failed: </translation>
    </message>
    <message>
        <source>无法读取历史记录：</source>
        <translation>Cannot read the history: </translation>
    </message>
    <message>
        <source>历史记录不可用，上传不会被记录：</source>
        <translation>The history cannot be used; uploads are not recorded: </translation>
    </message>
    <message>
        <source>找不到存放历史记录的文件夹（未设置 HOME 或 XDG_DATA_HOME）</source>
        <translation>No folder for the history (neither HOME nor XDG_DATA_HOME is set)</translation>
    </message>
    <message>
        <source>上传结束</source>
        <translation>Upload finished</translation>
    </message>
    <message>
        <source>已上传 %1 个，失败 %2 个</source>
        <translation>%1 uploaded, %2 failed</translation>
    </message>
    <message>
        <source>选择要上传的图片</source>
        <translation>Choose pictures to upload</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>所有文件</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>第 %1 / %2 个</source>
        <translation>file %1 of %2</translation>
    </message>
    <message>
        <source>已发送 %1 / %2</source>
        <translation>sent %1 of %2</translation>
    </message>
    <message>
        <source>已发送 %1</source>
        <translation>sent %1</translation>
    </message>
    <message>
        <source>速度 %1/秒</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>截图上传</source>
        <translation>Screenshot and upload</translation>
    </message>
    <message>
        <source>上传目标</source>
        <translation>Upload destination</translation>
    </message>
    <message>
        <source>导入上传配置…</source>
        <translation>Import uploader config…</translation>
    </message>
    <message>
        <source>从图床删除</source>
        <translation>Delete from the host</translation>
    </message>
    <message>
        <source>上传前去除照片信息</source>
        <translation>Remove photo metadata before upload</translation>
    </message>
    <message>
        <source>内置图床（velmora）</source>
        <translation>Built-in host (velmora)</translation>
    </message>
    <message>
        <source>导入上传配置</source>
        <translation>Import uploader config</translation>
    </message>
    <message>
        <source>上传配置 (*.sxcu *.json)</source>
        <translation>Uploader configs (*.sxcu *.json)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>无法导入上传配置：</source>
        <translation>Cannot import the uploader config: </translation>
    </message>
    <message>
        <source>无法读取上传目标：</source>
        <translation>Cannot read the upload destinations: </translation>
    </message>
    <message>
        <source>确定要从图床删除这张图片吗？删除后外链将失效。</source>
        <translation>Delete this picture from the host? Its link will stop working.</translation>
    </message>
    <message>
        <source>已从图床删除。</source>
        <translation>Deleted from the host.</translation>
    </message>
    <message>
        <source>删除失败：</source>
        <translation>Deletion failed: </translation>
    </message>
    <message>
        <source>无法去除照片信息，未上传</source>
        <translation>photo metadata could not be removed; not uploaded</translation>
    </message>
    <message>
        <source>历史记录暂时无法写入，记录已保留，可写入时补记：</source>
        <translation>The history cannot be written for now; the records are kept and will be added later: </translation>
    </message>
</context>
</TS>
