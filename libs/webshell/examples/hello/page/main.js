const shell = window.__WEBSHELL__;
const greeting = document.getElementById('greeting');
const ticks = document.getElementById('ticks');

shell.event.listen('tick', ({ payload }) => { ticks.textContent = String(payload); });
shell.core.invoke('greet', { name: 'page' })
  .then((reply) => { greeting.textContent = reply.text; })
  .catch((e) => { greeting.textContent = 'Error: ' + e.message; });
