// The page around the show (daybreak.js and daybreak.wasm): its console, keys and clicks, the
// canvas, the WebAudio node, the files the show reads, and the cue log and test hooks.
"use strict";

var Daybreak = (function () {
  const consoleText = document.getElementById("console");
  const screen = document.getElementById("screen");
  const full = document.getElementById("full");
  const canvas2d = screen.getContext("2d", { alpha: false });
  const modifiers = ["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "NumLock", "ScrollLock", "Fn"];
  let state = "loading";
  let keyWake = null; // the show waits at its prompt
  let keyCame = false; // a key or click during the show
  let audio = null, node = null, pulled = 0, anchor = null;

  const times = {}; // when the page came to each state, on performance.now()'s clock

  function setState(name) {
    state = name;
    times[name] = performance.now();
    document.body.dataset.state = name;
  }

  function say(text) {
    consoleText.textContent += text;
  }

  function fail(text) {
    consoleText.textContent = "--[ " + text + "\n";
    setState("failed");
  }

  // The gesture that starts the show starts the sound too: browsers allow it only there.
  function makeAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      audio = new Context({ sampleRate: 44100, latencyHint: "interactive" });
      audio.resume();
    } catch (error) {
      audio = null;
    }
  }

  function answer(code) {
    if (keyWake) {
      const wake = keyWake;
      keyWake = null;
      if (code !== 27) makeAudio();
      wake(code);
    } else if (state === "show") {
      keyCame = true;
    }
  }

  document.addEventListener("keydown", function (event) {
    if (modifiers.includes(event.key)) return;
    event.preventDefault();
    answer(event.key === "Escape" ? 27 : event.key.length === 1 ? event.key.charCodeAt(0) : 0);
  });
  document.addEventListener("mousedown", function (event) {
    if (event.target !== full) answer(0);
  });
  full.addEventListener("click", function () {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(function () {});
  });

  function audioOpen(rate, frames) {
    if (!audio) return false;
    node = audio.createScriptProcessor(frames, 0, 2);
    pulled = 0;
    anchor = null;
    node.onaudioprocess = function (event) {
      const out = event.outputBuffer, count = out.length;
      const at = Module._web_audio_pull(count) >> 1;
      const pcm = Module.HEAP16.subarray(at, at + 2 * count);
      const left = out.getChannelData(0), right = out.getChannelData(1);
      for (let i = 0; i < count; ++i) {
        left[i] = pcm[2 * i] / 32768;
        right[i] = pcm[2 * i + 1] / 32768;
      }
      anchor = [pulled, event.playbackTime];
      pulled += count;
    };
    return true;
  }

  // The sample heard at a moment of performance.now(): the latest buffer's first sample and its
  // playback time, through the context's output timestamp (the device's delay included).
  function audioPosition() {
    if (!anchor || !audio) return null;
    const stamp = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0)
      return [anchor[0], stamp.performanceTime + (anchor[1] - stamp.contextTime) * 1000];
    const latency = audio.outputLatency || audio.baseLatency || 0;
    return [anchor[0], performance.now() + (anchor[1] - audio.currentTime + latency) * 1000];
  }

  function canvasSize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(window.innerWidth * ratio), height = Math.round(window.innerHeight * ratio);
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
      canvas2d.fillStyle = "#000";
      canvas2d.fillRect(0, 0, width, height);
    }
    return [width, height];
  }

  function putPicture(bytes, x, y, width, height) {
    const pixels = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length);
    canvas2d.putImageData(new ImageData(pixels, width, height), x, y);
  }

  // The test hooks: frames of the show on the virtual clock, and the page's sound.
  const testFrames = {};
  function testFrame(frame) {
    testFrames[frame] = canvas2d.getImageData(0, 0, screen.width, screen.height).data.slice();
  }
  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function runFrames(frames) {
    const list = Module._malloc(4 * frames.length);
    Module.HEAP32.set(frames, list >> 2);
    const ran = Module._web_test_frames(list, frames.length);
    Module._free(list);
    if (!ran) return null;
    const result = {};
    for (const frame of frames) result[frame] = testFrames[frame] ? base64(testFrames[frame]) : null;
    return result;
  }
  function runSound(frames) {
    const at = Module._web_test_sound(frames);
    if (!at) return null;
    return base64(Module.HEAPU8.subarray(at, at + 4 * frames));
  }

  return {
    setState: setState,
    say: say,
    clear: function () { consoleText.textContent = ""; },
    fail: fail,
    waitKey: function (wake) { keyWake = wake; },
    keyWaiting: function () { return keyCame; },
    showPicture: function (on) { document.body.classList.toggle("picture", on); },
    audioOpen: audioOpen,
    audioStart: function () { node.connect(audio.destination); audio.resume(); return true; },
    audioClose: function () {
      if (node) node.disconnect();
      if (audio) audio.close();
      node = audio = anchor = null;
    },
    audioPosition: audioPosition,
    canvasSize: canvasSize,
    putPicture: putPicture,
    cueLog: [],
    logCue: function (position, row, shownMs, heard, rowStart, frameMs, fadeOnly) {
      Daybreak.cueLog.push({ position: position, row: row, shownMs: shownMs, heard: heard,
                             rowStart: rowStart, frameMs: frameMs, fadeOnly: fadeOnly });
    },
    testFrame: testFrame,
    runFrames: runFrames,
    runSound: runSound,
    state: function () { return state; },
    times: times,
  };
})();

// The files the show reads from its working folder, fetched beside the page.
var Module = {
  preRun: [function () {
    for (const name of ["music.dat", "show.dat"]) {
      Module.addRunDependency(name);
      fetch(name)
        .then(function (response) {
          if (!response.ok) throw new Error(response.status + " " + response.statusText);
          return response.arrayBuffer();
        })
        .then(function (bytes) {
          Module.FS.writeFile(name, new Uint8Array(bytes));
          Module.removeRunDependency(name);
        })
        .catch(function (error) {
          Daybreak.fail(name + " could not be fetched (" + error.message + "): copy it beside the page.");
        });
    }
  }],
  print: function (text) { Daybreak.say(text + "\n"); },
  printErr: function (text) { Daybreak.say(text + "\n"); },
};
if (typeof WebAssembly !== "object")
  Daybreak.fail("This browser runs no WebAssembly: the show needs a browser of the last few years.");
