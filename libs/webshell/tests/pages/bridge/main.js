window.moduleLoaded = true;
