// The upload page: uploads by drop, paste or picker to /upload with the
// token as a Bearer header (never in a link), shows each upload's links in
// the same formats as velmora-upload --format, and keeps the uploads made
// with a token in this browser's storage, newest first.
'use strict';

(() => {
  const TEXTS = {
    zh: {
      token: '上传令牌', dropHint: '把图片拖到这里，或粘贴，或', pick: '选择文件',
      expire: '保留时间', forever: '永久', hour: '1 小时', day: '1 天', week: '7 天',
      month: '30 天', mine: '我的上传', mineEmpty: '还没有用这个令牌上传过图片。',
      uploading: '正在上传…', done: '已上传', failed: '上传失败：', copy: '复制',
      copied: '已复制', copyFailed: '无法复制，请手动选择', deleteLink: '删除链接',
      delete: '删除', deleting: '正在删除…', deleted: '已删除', deleteFailed: '删除失败：',
      expires: '到期：', never: '永不到期', network: '连接中断',
      notPicture: '不是图片', url: '链接', markdown: 'Markdown', html: 'HTML', bbcode: 'BBCode',
    },
    en: {
      token: 'Upload token', dropHint: 'Drop pictures here, paste them, or', pick: 'Choose files',
      expire: 'Keep for', forever: 'Forever', hour: '1 hour', day: '1 day', week: '7 days',
      month: '30 days', mine: 'My uploads', mineEmpty: 'No uploads with this token yet.',
      uploading: 'Uploading…', done: 'Uploaded', failed: 'Upload failed: ', copy: 'Copy',
      copied: 'Copied', copyFailed: 'Cannot copy; select it by hand', deleteLink: 'Deletion link',
      delete: 'Delete', deleting: 'Deleting…', deleted: 'Deleted', deleteFailed: 'Not deleted: ',
      expires: 'Expires: ', never: 'Never expires', network: 'connection lost',
      notPicture: 'not a picture', url: 'URL', markdown: 'Markdown', html: 'HTML', bbcode: 'BBCode',
    },
  };

  // Chinese, as the window speaks, unless the browser puts English before
  // Chinese among the languages it prefers.
  function chooseLanguage() {
    for (const tag of navigator.languages || [navigator.language || '']) {
      const lower = String(tag).toLowerCase();
      if (lower.startsWith('zh')) return 'zh';
      if (lower.startsWith('en')) return 'en';
    }
    return 'zh';
  }
  const language = chooseLanguage();
  const text = TEXTS[language];

  // ---- Link formats, as upload/link_format.cpp writes them ----

  const UNSAFE_IN_LINK = '"\'()<>\\^`{|}';

  function percent(byte) {
    return '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }

  // Where an IPv6 host's brackets stand, which stay bare.
  function ipv6Brackets(link) {
    const scheme = link.indexOf('://');
    if (scheme < 0 || link[scheme + 3] !== '[') return [-1, -1];
    const open = scheme + 3;
    const close = link.indexOf(']', open);
    if (close < 0) return [-1, -1];
    const inside = link.slice(open + 1, close);
    if (!/^[0-9a-fA-F:.]*$/.test(inside) || !inside.includes(':')) return [-1, -1];
    return [open, close];
  }

  function encodeTarget(link) {
    const [open, close] = ipv6Brackets(link);
    const bytes = new TextEncoder().encode(link);
    // The bracket positions count characters; they are ASCII and precede
    // any other byte, so bytes and characters agree up to them.
    let out = '';
    bytes.forEach((byte, i) => {
      const bracket = (byte === 0x5b || byte === 0x5d) && i !== open && i !== close;
      if (byte <= 0x20 || byte >= 0x7f || UNSAFE_IN_LINK.includes(String.fromCharCode(byte)) ||
          bracket) {
        out += percent(byte);
      } else {
        out += String.fromCharCode(byte);
      }
    });
    return out;
  }

  function escapeHtml(value) {
    return value.replace(/[&<>"']/g, (c) => ({
      '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\'': '&#39;',
    })[c]);
  }

  function visibleName(name) {
    let out = '';
    for (const c of name) {
      const code = c.charCodeAt(0);
      if (c === '\r' || c === '\n') out += ' ';
      else if (c === '\t') out += '\\t';
      else if (code < 0x20 || code === 0x7f) out += '\\x' + code.toString(16).padStart(2, '0');
      else out += c;
    }
    return out;
  }

  function escapeMarkdownText(value) {
    return value.replace(/[\\[\]`<>]/g, (c) => '\\' + c);
  }

  function lastPart(name) {
    return name.slice(name.lastIndexOf('/') + 1);
  }

  function formatLink(format, link, fileName) {
    const name = visibleName(lastPart(fileName));
    switch (format) {
      case 'markdown': return '![' + escapeMarkdownText(name) + '](' + encodeTarget(link) + ')';
      case 'html':
        return '<img src="' + escapeHtml(encodeTarget(link)) + '" alt="' + escapeHtml(name) + '">';
      case 'bbcode': return '[img]' + encodeTarget(link) + '[/img]';
      default: return link;
    }
  }
  const FORMATS = ['url', 'markdown', 'html', 'bbcode'];

  // ---- The token and the uploads kept for it ----

  const TOKEN_KEY = 'velmora.token';
  const tokenInput = document.getElementById('token');

  function token() {
    return tokenInput.value.trim();
  }

  // The list's key names the token by a hash, so that the storage's keys
  // do not spell it out.
  function listKey(forToken) {
    let hash = 0x811c9dc5;
    for (const byte of new TextEncoder().encode(forToken)) {
      hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
    }
    return 'velmora.uploads.' + hash.toString(16).padStart(8, '0');
  }

  function storedUploads() {
    try {
      const list = JSON.parse(localStorage.getItem(listKey(token())) || '[]');
      return Array.isArray(list) ? list : [];
    } catch (error) {
      return [];
    }
  }

  function storeUploads(list) {
    try {
      localStorage.setItem(listKey(token()), JSON.stringify(list));
    } catch (error) {
      // A full or refused storage loses the list, not the upload.
    }
  }

  function remember(upload) {
    const list = storedUploads().filter((kept) => kept.delete_url !== upload.delete_url);
    list.unshift(upload);
    storeUploads(list);
    showMine();
  }

  function forget(upload) {
    storeUploads(storedUploads().filter((kept) => kept.delete_url !== upload.delete_url));
    showMine();
  }

  // ---- Building the page's parts ----

  function element(tag, attributes = {}, children = []) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (name === 'text') node.textContent = value;
      else node.setAttribute(name, value);
    }
    for (const child of children) node.append(child);
    return node;
  }

  async function copyText(value, field) {
    try {
      await navigator.clipboard.writeText(value);
      return true;
    } catch (error) {
      // Without the asynchronous clipboard (no secure context, no right to
      // it), the field's own selection is copied.
      field.select();
      return document.execCommand('copy');
    }
  }

  // A picture of the upload: the host makes a small one on request; where
  // it cannot, the whole picture, sized by the style sheet.
  function thumbnail(url) {
    const image = element('img', {class: 'thumb', alt: '', loading: 'lazy'});
    image.addEventListener('error', () => {
      if (image.src !== url) image.src = url;
    }, {once: true});
    image.src = url + '?w=192';
    return image;
  }

  function expiryText(expires) {
    if (!expires) return text.never;
    return text.expires + new Date(expires).toLocaleString(language === 'zh' ? 'zh-CN' : 'en');
  }

  function linkParts(upload) {
    const parts = [];
    for (const format of FORMATS) {
      const value = formatLink(format, upload.url, upload.name);
      const field = element('input', {readonly: '', value, 'data-format': format});
      const button = element('button', {type: 'button', text: text.copy, 'data-copy': format});
      button.addEventListener('click', async () => {
        const copied = await copyText(value, field);
        button.textContent = copied ? text.copied : text.copyFailed;
      });
      parts.push(element('div', {class: 'format'}, [
        element('span', {text: text[format]}), field, button,
      ]));
    }
    return parts;
  }

  async function deleteUpload(upload, status) {
    status.className = 'status';
    status.textContent = text.deleting;
    try {
      const reply = await fetch(upload.delete_url, {method: 'DELETE', referrerPolicy: 'no-referrer'});
      // An upload that is gone already (404) is as good as deleted here.
      if (reply.ok || reply.status === 404) {
        status.textContent = text.deleted;
        forget(upload);
        return true;
      }
      status.className = 'status error';
      status.textContent = text.deleteFailed + (await errorOf(reply));
    } catch (error) {
      status.className = 'status error';
      status.textContent = text.deleteFailed + text.network;
    }
    return false;
  }

  async function errorOf(reply) {
    try {
      const body = await reply.json();
      if (body && typeof body.error === 'string') return body.error;
    } catch (error) {
      // Not JSON: the status says it.
    }
    return String(reply.status);
  }

  function uploadActions(upload, status, onDeleted) {
    const remove = element('button', {type: 'button', text: text.delete, 'data-delete': ''});
    remove.addEventListener('click', async () => {
      remove.disabled = true;
      if (await deleteUpload(upload, status)) onDeleted();
      else remove.disabled = false;
    });
    return element('div', {class: 'actions'}, [
      element('a', {href: upload.delete_url, rel: 'noreferrer', target: '_blank',
                    text: text.deleteLink, 'data-delete-link': ''}),
      element('span', {text: expiryText(upload.expires)}),
      remove,
    ]);
  }

  // ---- Uploading ----

  const results = document.getElementById('results');
  const expireChoice = document.getElementById('expire');

  const EXPIRY_SECONDS = {s: 1, m: 60, h: 3600, d: 86400};

  function expiresAt(choice) {
    const match = /^(\d+)([smhd])$/.exec(choice);
    return match ? Date.now() + Number(match[1]) * EXPIRY_SECONDS[match[2]] * 1000 : 0;
  }

  function uploadFile(file) {
    const name = file.name || 'pasted.png';
    const status = element('div', {class: 'status', text: text.uploading});
    const progress = element('progress', {max: '1', value: '0'});
    const body = element('div', {class: 'body'}, [
      element('div', {class: 'name', text: name}), progress, status,
    ]);
    const row = element('li', {class: 'result'}, [body]);
    results.prepend(row);

    const choice = expireChoice.value;
    const form = new FormData();
    if (choice) form.append('expire', choice);
    form.append('file', file, name);

    const request = new XMLHttpRequest();
    request.open('POST', '/upload');
    const current = token();
    if (current) request.setRequestHeader('Authorization', 'Bearer ' + current);
    request.upload.addEventListener('progress', (event) => {
      if (event.lengthComputable) progress.value = event.loaded / event.total;
    });
    request.addEventListener('load', () => {
      let reply = null;
      try {
        reply = JSON.parse(request.responseText);
      } catch (error) {
        reply = null;
      }
      if (request.status !== 200 || !reply || !reply.url) {
        progress.remove();
        status.className = 'status error';
        row.classList.add('failed');
        status.textContent = text.failed +
            (reply && reply.error ? reply.error : String(request.status));
        return;
      }
      const upload = {
        id: reply.id, url: reply.url, delete_url: reply.delete_url, name,
        uploaded: Date.now(), expires: expiresAt(choice),
      };
      progress.remove();
      status.textContent = text.done;
      row.classList.add('done');
      row.prepend(thumbnail(upload.url));
      body.append(...linkParts(upload), uploadActions(upload, status, () => {}));
      remember(upload);
    });
    request.addEventListener('error', () => {
      progress.remove();
      status.className = 'status error';
      row.classList.add('failed');
      status.textContent = text.failed + text.network;
    });
    request.send(form);
  }

  function uploadFiles(files) {
    for (const file of files) uploadFile(file);
  }

  // ---- "My uploads" ----

  const mine = document.getElementById('mine');
  const mineEmpty = document.getElementById('mine-empty');

  function showMine() {
    const list = storedUploads()
        .filter((upload) => !upload.expires || upload.expires > Date.now())
        .sort((a, b) => b.uploaded - a.uploaded);
    mine.replaceChildren(...list.map((upload) => {
      const status = element('div', {class: 'status'});
      const row = element('li', {'data-id': upload.id});
      row.append(thumbnail(upload.url), element('div', {class: 'body'}, [
        element('div', {class: 'name', text: upload.name}),
        element('a', {href: upload.url, rel: 'noreferrer', target: '_blank', text: upload.url}),
        status,
        uploadActions(upload, status, () => row.remove()),
      ]));
      return row;
    }));
    mineEmpty.hidden = list.length > 0;
  }

  // ---- Wiring ----

  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = text[node.dataset.text];
  }
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';

  try {
    tokenInput.value = localStorage.getItem(TOKEN_KEY) || '';
  } catch (error) {
    tokenInput.value = '';
  }
  tokenInput.addEventListener('input', () => {
    try {
      localStorage.setItem(TOKEN_KEY, token());
    } catch (error) {
      // Not remembered; it still works for this visit.
    }
    showMine();
  });

  const picker = document.getElementById('picker');
  picker.addEventListener('change', () => {
    uploadFiles(Array.from(picker.files));
    picker.value = '';
  });

  const drop = document.getElementById('drop');
  const hasFiles = (event) =>
    event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (event) => {
    if (event.target === drop || !event.relatedTarget) drop.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    if (!event.dataTransfer) return;
    event.preventDefault();
    drop.classList.remove('over');
    uploadFiles(Array.from(event.dataTransfer.files));
  });
  document.addEventListener('paste', (event) => {
    if (event.target === tokenInput || !event.clipboardData) return;
    const files = Array.from(event.clipboardData.files);
    if (files.length === 0) return;
    event.preventDefault();
    uploadFiles(files);
  });

  showMine();
})();
