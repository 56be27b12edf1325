#!/usr/bin/python3
# Stand-ins for the desktop's services on a test's private session bus: the portal's colour scheme
# (org.freedesktop.portal.Settings) and its Inhibit, and, when asked, org.freedesktop.ScreenSaver.
# Commands come on stdin ("scheme N" signals a new colour scheme); what the program asked is
# written to stdout, one line each, after "ready".
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = 'org.freedesktop.portal.Desktop'
SETTINGS = 'org.freedesktop.portal.Settings'
INHIBIT = 'org.freedesktop.portal.Inhibit'
REQUEST = 'org.freedesktop.portal.Request'
APPEARANCE = 'org.freedesktop.appearance'


def say(line):
    print(line, flush=True)


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature='', out_signature='')
    def Close(self):
        say('portal close')
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, scheme, inhibit):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.bus = bus
        self.scheme = scheme
        self.inhibit = inhibit
        self.requests = 0

    def value(self, namespace, key):
        if namespace != APPEARANCE or key != 'color-scheme':
            raise dbus.exceptions.DBusException('no such setting',
                                                name='org.freedesktop.portal.Error.NotFound')
        return dbus.UInt32(self.scheme)

    @dbus.service.method(SETTINGS, in_signature='ss', out_signature='v')
    def Read(self, namespace, key):
        say(f'read {namespace} {key}')
        # The old method answers the value wrapped in one more variant.
        return dbus.UInt32(self.value(namespace, key), variant_level=1)

    @dbus.service.method(SETTINGS, in_signature='ss', out_signature='v')
    def ReadOne(self, namespace, key):
        say(f'read one {namespace} {key}')
        return self.value(namespace, key)

    @dbus.service.signal(SETTINGS, signature='ssv')
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(INHIBIT, in_signature='sua{sv}', out_signature='o')
    def Inhibit(self, window, flags, options):
        if not self.inhibit:
            raise dbus.exceptions.DBusException('not here', name='org.freedesktop.DBus.Error.UnknownMethod')
        self.requests += 1
        path = f'/org/freedesktop/portal/desktop/request/dorvo/t{self.requests}'
        Request(self.bus, path)
        say(f'portal inhibit {flags} {options.get("reason", "")}')
        return dbus.ObjectPath(path)

    def set_scheme(self, scheme):
        self.scheme = scheme
        self.SettingChanged(APPEARANCE, 'color-scheme', dbus.UInt32(scheme))


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/freedesktop/ScreenSaver')

    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='ss', out_signature='u')
    def Inhibit(self, app, reason):
        say(f'screensaver inhibit {app} {reason}')
        return dbus.UInt32(7)

    @dbus.service.method('org.freedesktop.ScreenSaver', in_signature='u', out_signature='')
    def UnInhibit(self, cookie):
        say(f'screensaver uninhibit {cookie}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--scheme', type=int, default=0)
    parser.add_argument('--no-inhibit', action='store_true')
    parser.add_argument('--screensaver', action='store_true')
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(PORTAL, bus)]
    portal = Portal(bus, args.scheme, not args.no_inhibit)
    if args.screensaver:
        names.append(dbus.service.BusName('org.freedesktop.ScreenSaver', bus))
        ScreenSaver(bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        parts = line.split()
        if parts[:1] == ['scheme']:
            portal.set_scheme(int(parts[1]))
            say(f'scheme {parts[1]}')
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say('ready')
    loop.run()


main()
