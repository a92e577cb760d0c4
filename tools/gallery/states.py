#!/usr/bin/env python3
"""Writes the gallery's state files for ze-render into OUT: the states of the window that matter,
each in Vietnamese and in English. Usage: states.py OUT GAME_FOLDER
GAME_FOLDER is a folder holding Main.exe and Data, for the states that need a game present."""
import copy
import json
import os
import sys

out, game = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "sample-service", "news.json"), encoding="utf-8") as f:
    news = json.load(f)
quiet_news = copy.deepcopy(news)
del quiet_news["alert"]

long_news = copy.deepcopy(quiet_news)
long_news["news"] = [
    {
        "date": "2024-%02d-%02d" % (1 + i % 12, 1 + i % 28),
        "tag": {"vi": "Tin %d" % (i + 1), "en": "News %d" % (i + 1)},
        "title": {"vi": "Bản tin số %d của mùa giải" % (i + 1), "en": "Season bulletin number %d" % (i + 1)},
        "body": {"vi": "Nội dung ngắn của bản tin, đủ dài để xuống dòng một lần trong ô tin tức.",
                 "en": "A short bulletin text, long enough to wrap once inside the news panel."},
        **({"url": "https://zevelor.vn/tin/%d" % i} if i % 2 == 0 else {}),
    }
    for i in range(30)
]

# News as an attacker or a careless editor writes it: one unbroken word of 200,000 letters in a
# title and a body, line breaks and control characters in one-line fields, a tag of 120 letters,
# a first link label too long for the header, emoji and Chinese, Japanese and Korean text.
word = "W" * 200000
hostile_news = {
    "name": "Máy\nchủ\tRồng\u0007",
    "alert": "Bảo trì\nmáy chủ lúc 22:00\r\n(khoảng 30 phút)",
    "links": [{"id": "a", "label": "Trang chủ " * 30, "url": "https://zevelor.vn"},
              {"id": "b", "label": "Diễn đàn", "url": "https://forum.zevelor.vn"}],
    "news": [
        {"date": "2024-06-01", "tag": "T" * 120, "title": word, "body": word, "url": "https://zevelor.vn/1"},
        {"date": "2024-05-30", "tag": "🎉 活動", "title": "Sự kiện 🐉 mùa hè 夏のイベント 여름 이벤트 👍🏽",
         "body": "Quà tặng 🎁 cho mọi người chơi.\u0001\u0085 Tiếng Việt có dấu: ệ ữ ỗ ự.\n" + "Dòng " * 50,
         "url": "javascript:alert(1)"},
    ] + [{"date": "2024-01-01", "title": "Tin %d " % i + "x" * 5000, "body": "y" * 20000} for i in range(40)],
}

# An alert longer than its banner's line, as an operator writes it before a long maintenance.
long_alert_news = copy.deepcopy(news)
long_alert_news["alert"] = {
    "vi": "Bảo trì lớn từ 22:00 thứ Bảy đến 06:00 Chủ nhật: máy chủ đóng, dữ liệu nhân vật được chuyển "
          "sang cụm máy mới. Trong thời gian này không thể đăng nhập, mua vật phẩm hay nhận quà sự kiện. "
          "Người chơi đang ở trong hầm ngục sẽ được đưa về thành trước khi đóng máy; vật phẩm rơi trên "
          "đất sẽ mất. Sau bảo trì, hãy cập nhật trình khởi chạy rồi vào game như thường lệ.",
    "en": "Major maintenance from 22:00 on Saturday to 06:00 on Sunday: the server closes while character "
          "data moves to a new cluster. Meanwhile nobody can log in, buy items or claim event rewards. "
          "Players inside a dungeon are sent back to town before the shutdown; items left on the ground "
          "are lost. After the maintenance, update the launcher and play as usual.",
}

# A feed of six links, more than the header's row holds: the rest fold behind "more".
many_links_news = copy.deepcopy(quiet_news)
many_links_news["links"] = [
    {"id": "home", "label": {"vi": "Trang chủ", "en": "Home"}, "url": "https://zevelor.vn/"},
    {"id": "topup", "label": {"vi": "Nạp Lumen", "en": "Top up"}, "url": "https://zevelor.vn/topup"},
    {"id": "community", "label": {"vi": "Diễn đàn cộng đồng", "en": "Community forum"}, "url": "https://forum.zevelor.vn"},
    {"id": "facebook", "label": "Facebook", "url": "https://facebook.com/zevelor"},
    {"id": "discord", "label": "Discord", "url": "https://discord.gg/zevelor"},
    {"id": "download", "label": {"vi": "Tải bản đầy đủ", "en": "Full download"}, "url": "https://zevelor.vn/tai"},
]
# A news title and a server's message hiding behind a right-to-left override: shown as written.
bidi_news = copy.deepcopy(quiet_news)
bidi_news["news"][0]["title"] = "\u202eevil.exe"

online = {"state": 2, "pingMs": 23, "serverCount": 3, "maxLoad": 60, "players": 128}
common = {"NewsArrived": True, "ServerAddress": "play.zevelor.vn", "Status": online}
GiB = 1 << 30

states = {
    "ready": {**common, "Phase": 2, "ResultKind": 1, "ClientHash": "3f9a2b7c1d0e", "News": news},
    "installing": {
        **common, "Phase": 1, "UpdateRunning": True, "ProgressPhase": 3, "ProgressFromPacks": True,
        "ProgressTotalBytes": 4 * GiB, "ProgressDoneBytes": int(4 * GiB * 0.37),
        "ProgressPlannedBytes": 4 * GiB - 12345678, "ProgressPlannedCount": 4321,
        "ProgressDoneCount": 12, "ProgressTotalCount": 31, "ElapsedSeconds": 42, "News": quiet_news,
    },
    "checking": {
        **common, "Phase": 1, "UpdateRunning": True, "ProgressPhase": 1, "TickMs": 700,
        "Status": {"state": 1, "pingMs": -1, "serverCount": 0, "maxLoad": -1, "players": -1},
        "News": quiet_news,
    },
    "failed": {
        **common, "Phase": 3, "ResultKind": 6, "ResultMessage": {
            "vi": "máy chủ không trả lời. Kiểm tra địa chỉ máy chủ và kết nối Internet.",
            "en": "the server does not answer. Check the address and your Internet connection.",
        },
        "GameFolder": game, "ReleaseInstalled": True, "HoverTarget": 8, "News": quiet_news,
        "Status": {"state": 3, "pingMs": -1, "serverCount": 0, "maxLoad": -1, "players": -1},
    },
    "paused": {**common, "Phase": 4, "ResultKind": 11, "PausedShare": 0.37, "GameFolder": game, "News": quiet_news},
    # Stopped during a download: the amounts stay in the status line, the bar where it stopped.
    "paused-amounts": {
        **common, "Phase": 4, "ResultKind": 11, "PausedShare": 0.34, "GameFolder": game, "ReleaseInstalled": True,
        "ProgressPhase": 3, "ProgressTotalBytes": 52_300_000, "ProgressDoneBytes": 18_200_000,
        "ProgressDoneCount": 30, "ProgressTotalCount": 88, "News": quiet_news,
    },
    # A first install without packs, resumed after a stop: it says it installs, and the headline
    # gives the amounts of the counts under it.
    "installing-files": {
        **common, "Phase": 1, "UpdateRunning": True, "ProgressPhase": 3, "ProgressInstalling": True,
        "ProgressTotalBytes": 52_300_000, "ProgressDoneBytes": 18_200_000, "ProgressKeptBytes": 14_400_000,
        "ProgressPlannedBytes": 52_300_000, "ProgressPlannedCount": 88,
        "ProgressDoneCount": 30, "ProgressTotalCount": 88, "ElapsedSeconds": 12, "News": quiet_news,
    },
    "more-links": {**common, "Phase": 2, "ResultKind": 1, "News": many_links_news, "KeyFocus": 29},
    "more-links-open": {**common, "Phase": 2, "ResultKind": 1, "News": many_links_news, "LinksMenuOpen": True,
                        "KeyFocus": 205},
    "link-not-opened": {**common, "Phase": 2, "ResultKind": 14, "ResultCount": 3, "News": bidi_news,
                        "HoverTarget": 300},
    "preparing-wine": {
        **common, "Phase": 2, "LaunchRunning": True, "LaunchWaitsForPrefix": True, "TickMs": 700,
        "News": quiet_news,
    },
    "playing": {**common, "Phase": 2, "GameRunning": True, "ResultKind": 8, "News": quiet_news},
    "game-ended": {**common, "Phase": 2, "ResultKind": 17, "GameFolder": game, "ReleaseInstalled": True,
                   "News": quiet_news},
    "game-crashed": {
        **common, "Phase": 2, "ResultKind": 12, "ResultCount": 3, "GameFolder": game,
        "ReleaseInstalled": True, "News": quiet_news,
    },
    "settings": {
        **common, "Phase": 2, "News": quiet_news, "SettingsOpen": True, "FocusedEdit": 1001, "GameFolder": game,
        "DialogError": {
            "vi": "Địa chỉ máy chủ là IP, tên miền hoặc địa chỉ web như https://zevelor.vn.",
            "en": "The server address is an IP, a host name or a web address like https://zevelor.vn.",
        },
        "DialogGameSettings": {"width": 1280, "height": 720, "windowed": False, "soundVolume": 7,
                               "musicVolume": 0, "locale": "vi", "vsync": True, "look": "Enhanced",
                               "serverIp": "play zevelor"},
        "DialogLauncherSettings": {"closeOnPlay": True},
        "HoverTarget": 24,
    },
    "first-start": {"Phase": 0, "NewsArrived": False},
    "hostile-news": {
        **common, "Phase": 3, "ResultKind": 6, "News": hostile_news, "ResultMessage": "HTTP 500\n" + "z" * 3000,
        "ServerAddress": "play.zevelor.vn\nfake", "GameFolder": game,
    },
    "long-alert": {**common, "Phase": 2, "ResultKind": 1, "News": long_alert_news, "HoverTarget": 28},
    "long-alert-open": {**common, "Phase": 2, "ResultKind": 1, "News": long_alert_news, "AlertOpen": True},
    "long-alert-open-focus": {**common, "Phase": 2, "ResultKind": 1, "News": long_alert_news, "AlertOpen": True,
                              "KeyFocus": 28},
    "offline-news": {
        **common, "Phase": 2, "ResultKind": 2, "News": long_news, "NewsOffline": True,
        "NewsScroll": 400, "HoverTarget": 306,
    },
    # A launcher left open: a new release found by the idle check, then PLAY updating first.
    "new-release": {
        **common, "Phase": 2, "ResultKind": 1, "NewReleaseOut": True, "GameFolder": game,
        "ReleaseInstalled": True, "ClientHash": "3f9a2b7c1d0e", "News": quiet_news,
    },
    "updating-before-play": {
        **common, "Phase": 1, "UpdateRunning": True, "UpdatingBeforePlay": True, "PlayAfterUpdate": True,
        "ProgressPhase": 3, "ProgressTotalBytes": 52 * 1048576, "ProgressDoneBytes": 18 * 1048576,
        "ProgressPlannedBytes": 52 * 1048576, "ProgressPlannedCount": 12, "ProgressDoneCount": 4,
        "ProgressTotalCount": 12, "ElapsedSeconds": 6, "News": quiet_news,
    },
    "play-unchecked": {
        **common, "Phase": 2, "LaunchRunning": True, "PlayUnchecked": True, "TickMs": 700, "News": quiet_news,
        "Status": {"state": 1, "pingMs": -1, "serverCount": 0, "maxLoad": -1, "players": -1},
    },
    # Wine's prefix could not be made on a full disk: the whole reason, and its log.
    "prefix-failed": {
        **common, "Phase": 2, "ResultKind": 9, "PrefixFailed": True, "News": quiet_news, "ResultMessage": {
            "vi": "thiếu dung lượng cho Wine: cần 662.7 MB, còn trống 12.0 MB.",
            "en": "no room for Wine's prefix: needs 662.7 MB, 12.0 MB free.",
        },
    },
    # The packaged launcher's first start with an operator's server: the game folder offered.
    "first-start-folder": {
        "Phase": 2, "NewsArrived": False, "ServerAddress": "https://play.zevelor.vn", "SettingsOpen": True,
        "PackagedLauncher": "/usr/bin/ze-launcher", "GameFolder": "/home/player/Games/ZE Velor",
        "FocusedEdit": 1003, "DialogGameSettings": {"serverIp": "https://play.zevelor.vn"},
    },
}

os.makedirs(out, exist_ok=True)
for name, state in states.items():
    for language, code in ((0, "vi"), (1, "en")):
        with open(os.path.join(out, "%s-%s.json" % (name, code)), "w", encoding="utf-8") as f:
            # A text given in both languages is the one the launcher would show in this one.
            shown = {key: value[code] if isinstance(value, dict) and set(value) == {"vi", "en"} else value
                     for key, value in state.items()}
            json.dump({**shown, "UiLanguage": language}, f, ensure_ascii=False, indent=1)
